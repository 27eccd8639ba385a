#pragma once

// HEIF files with real HEVC items, made in the test: coded pictures from libx265 streams, derived items
// (grids, overlays) with their descriptions, auxiliary images and references. Every item's bytes live in
// the idat box, so that no file offset has to be worked out.

#include "HEIFFixture.hpp"

#include "HEIC/ImageInfo.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace PipelineTests {

class CodedHEIFBuilder {
public:
    // A "hvc1" item holding the Annex B stream of tile (as length-prefixed NAL units) with its size and the
    // extra properties given (an auxC, an irot...).
    std::uint16_t AddCoded(HEIC::TileBuffer const& tile, std::vector<Bytes> const& properties = {});
    // An "av01" item holding the OBUs of tile with an av1C of this bit depth and its size; the file's brands
    // become AVIF ones.
    std::uint16_t AddAV1(HEIC::TileBuffer const& tile, int bitDepth,
                         std::vector<Bytes> const& properties = {});
    // An item of another type ("grid", "iovl", or one of no known type) with these bytes.
    std::uint16_t AddDerived(std::string const& type, Bytes const& data, std::uint32_t width,
                             std::uint32_t height, std::vector<Bytes> const& properties = {});
    // An item that is no picture ("Exif", "mime") with these bytes and no properties; a "mime" item of the
    // content type given ("application/rdf+xml" for XMP).
    std::uint16_t AddItem(std::string const& type, Bytes const& data, std::string const& contentType = {});
    // Marks the item hidden in its item information entry.
    void Hide(std::uint16_t itemID);
    void AddReference(std::string const& type, std::uint16_t from, std::vector<std::uint16_t> const& to);
    void SetPrimary(std::uint16_t itemID) { primary = itemID; }
    Bytes Build() const;

private:
    struct Item {
        std::uint16_t id;
        std::string type;
        Bytes data;
        std::vector<Bytes> properties;
        std::uint32_t flags = 0;
        std::string contentType = {};
    };
    std::vector<Item> items;
    std::vector<Bytes> references;
    std::uint16_t primary = 1;
    bool avif = false;
};

Bytes MakeIROT(unsigned angle);

// An overlay description: fill colour, canvas size and one offset per layer; wide makes the fields 32 bits.
struct OverlayOffset {
    std::int32_t x, y;
};
Bytes MakeOverlayDescription(bool wide, std::array<std::uint16_t, 4> fill, std::uint32_t width,
                             std::uint32_t height, std::vector<OverlayOffset> const& offsets);

} // namespace PipelineTests
