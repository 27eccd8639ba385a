/*
 * Produces the pixels of a gain map ready to be stored beside its picture. The shape is checked
 * before the decoding, so a mismatched map costs no decoding work. Apple maps then have their
 * samples rewritten in place, while other maps keep theirs. A std::runtime_error from these steps
 * becomes a note on the file and an empty result, but other exception types pass through to the
 * caller.
 */
#include "gainmap/GainMapPicture.hpp"

#include "HEIC/File.hpp"
#include "HEIC/Task.hpp"
#include "common/FileNotes.hpp"
#include "gainmap/AppleGainMapEncoding.hpp"
#include "items/ItemProperties.hpp"
#include "pipeline/PictureDecoding.hpp"

#include <ISOBMFF/ISPE.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace HEIC {

namespace {

constexpr std::uint8_t neutralChroma = 128;

std::string SizeText(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// A map covers the whole image at a lower resolution; a side may be a pixel off from rounding.
void CheckAspectRatio(File const& file, std::uint32_t mapID, ImageGeometry const& picture) {
    std::shared_ptr<ISOBMFF::ISPE> const extent = FirstProperty<ISOBMFF::ISPE>(file.GetItemProperties(mapID));
    std::int64_t const width = extent ? extent->GetDisplayWidth() : 0;
    std::int64_t const height = extent ? extent->GetDisplayHeight() : 0;
    // Cross-multiplying compares the ratios without division. For a 4032x3024 picture, a 2016x1512
    // map gives 0 and a 2016x1511 map gives 4032, which is just accepted; 2016x1510 gives 8064 and
    // is rejected.
    std::int64_t const crossDifference = width * picture.height - height * picture.width;
    // A map without a size property has both sides at 0 and is rejected here too.
    if (width == 0 || height == 0 ||
        std::llabs(crossDifference) > std::max<std::int64_t>(picture.width, picture.height)) {
        throw std::runtime_error("the gain map of " + SizeText(width, height) +
                                 " pixels does not have the aspect ratio of the picture of " +
                                 SizeText(picture.width, picture.height) + " pixels");
    }
}

void RewriteAppleSamples(PictureCanvas& canvas, double headroom) {
    // The table must be built from the canvas's original range, before the end of this function
    // changes it to full.
    std::array<std::uint8_t, 256> const table =
        AppleToLogEncoding(headroom, canvas.colourRange != ColourRange::Limited);
    for (std::uint32_t y = 0; y < canvas.height; ++y) {
        std::uint8_t* row = canvas.planeY + std::size_t{y} * canvas.lumaStride;
        std::transform(row, row + canvas.width, row, [&table](std::uint8_t sample) { return table[sample]; });
    }
    // Chroma has half the rows, rounded up: 1511 luma rows need 756. Whole strides are filled,
    // padding included, so the map is pure grey.
    std::size_t const chromaBytes = std::size_t{(canvas.height + 1) / 2} * canvas.chromaStride;
    std::memset(canvas.planeU, neutralChroma, chromaBytes);
    std::memset(canvas.planeV, neutralChroma, chromaBytes);
    canvas.colourRange = ColourRange::Full;
}

} // namespace

std::optional<PictureCanvas> ComposeGainMap(File const& file, GainMapSource const& source,
                                            ImageGeometry const& picture, std::string const& name) {
    try {
        CheckAspectRatio(file, source.itemID, picture);
        PictureCanvas canvas = DecodeAuxiliaryImage(file, source.itemID, picture);
        // The headroom is 0 for maps that are not Apple's, so their samples stay as decoded.
        if (source.appleHeadroom > 1.0) {
            RewriteAppleSamples(canvas, source.appleHeadroom);
        }
        Task::Log(name + " - HDR gain map of " + SizeText(canvas.width, canvas.height) + " pixels");
        return canvas;
    } catch (std::runtime_error const& error) {
        FileNotes::Add(name, std::string("HDR gain map left out: ") + error.what());
        return std::nullopt;
    }
}

} // namespace HEIC
