#include "gainmap/UltraHdrJpeg.hpp"

#include "exif/ByteConcatenation.hpp"
#include "exif/JpegMetadataSegments.hpp"
#include "gainmap/ContainerXmp.hpp"
#include "gainmap/HdrgmXmp.hpp"
#include "gainmap/IsoGainMapMetadata.hpp"
#include "gainmap/MpfIndex.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace HEIC {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t app1 = 0xFFE1;
constexpr std::uint16_t app2 = 0xFFE2;
constexpr std::size_t markerSize = 2;
constexpr char xmpName[] = "http://ns.adobe.com/xap/1.0/";
constexpr char isoName[] = "urn:iso:std:iso:ts:21496:-1";

Bytes TextBytes(std::string const& text) {
    return Bytes(text.begin(), text.end());
}

// The gain map JPEG with its metadata segments right after its start of image.
Bytes GainMapFile(EncodedJpeg gainMap, GainMapMetadata const& metadata) {
    Bytes const xmp =
        MakeJpegSegment(app1, ConcatenateBytes({NameBytes(xmpName), TextBytes(GainMapXmpPacket(metadata))}));
    Bytes const iso =
        MakeJpegSegment(app2, ConcatenateBytes({NameBytes(isoName), SerializeIsoGainMapMetadata(metadata)}));
    return ConcatenateBytes({std::span(gainMap.data, markerSize), xmp, iso,
                             std::span(gainMap.data + markerSize, gainMap.size - markerSize)});
}

struct MemoryStream {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* stream = nullptr;

    MemoryStream() : stream(open_memstream(&data, &size)) {}
    MemoryStream(MemoryStream const&) = delete;
    MemoryStream& operator=(MemoryStream const&) = delete;
    ~MemoryStream() {
        Close();
        std::free(data);
    }
    bool Close() {
        bool const closed = stream == nullptr || std::fclose(stream) == 0;
        stream = nullptr;
        return closed;
    }
};

// The primary picture as it is written, with the MPF index still to be filled in.
bool WritePrimary(MemoryStream& memory, EncodedJpeg primary, ImageMetadata metadata,
                  ContainerContents const& contents) {
    metadata.xmpPacket = XmpWithContainer(metadata.xmpPacket, contents);
    std::vector<Bytes> const extra = {
        MakeJpegSegment(app2, ConcatenateBytes({NameBytes(isoName), IsoGainMapVersion()})),
        MakeJpegSegment(app2, MpfPayload(0, 0, 0))};
    return memory.stream != nullptr &&
           WriteJpegWithMetadata(memory.stream, primary.data, primary.size, metadata, extra) &&
           memory.Close();
}

// The MPF segment of the written primary picture: its payload's place in the bytes; nothing when the
// bytes did not parse (and were written unchanged).
std::optional<std::size_t> FindMpfPayload(std::uint8_t const* bytes, std::size_t size) {
    JpegPointer const parsed = ParseJpeg(bytes, size);
    if (!parsed) {
        return std::nullopt;
    }
    for (JpegSegment const& segment : parsed->segments) {
        if (segment.marker == app2 && segment.length >= 2 + mpfSignatureSize &&
            std::memcmp(segment.payload, "MPF", mpfSignatureSize) == 0) {
            return static_cast<std::size_t>(segment.payload - bytes);
        }
    }
    return std::nullopt;
}

} // namespace

bool WriteUltraHdrJpeg(std::FILE* file, EncodedJpeg primary, ImageMetadata const& metadata,
                       EncodedJpeg gainMap, GainMapMetadata const& gainMapMetadata,
                       std::optional<MotionPhotoItem> const& motionPhoto) {
    // Without its gain map the picture still names the video that follows it.
    auto const writePrimaryAlone = [&] {
        ImageMetadata alone = metadata;
        alone.xmpPacket = XmpWithContainer(metadata.xmpPacket, {0, motionPhoto});
        return WriteJpegWithMetadata(file, primary.data, primary.size, alone);
    };
    if (gainMap.size < 2 * markerSize || gainMap.data[0] != 0xFF || gainMap.data[1] != 0xD8) {
        return writePrimaryAlone();
    }
    Bytes const gainMapFile = GainMapFile(gainMap, gainMapMetadata);
    MemoryStream memory;
    if (!WritePrimary(memory, primary, metadata, {gainMapFile.size(), motionPhoto})) {
        return false;
    }
    auto* const bytes = reinterpret_cast<std::uint8_t*>(memory.data);
    std::optional<std::size_t> const payload = FindMpfPayload(bytes, memory.size);
    if (!payload) {
        return writePrimaryAlone();
    }
    // Offsets count from the TIFF header inside the MPF payload; the gain map starts where the primary ends.
    std::size_t const header = *payload + mpfSignatureSize;
    Bytes const index =
        MpfPayload(static_cast<std::uint32_t>(memory.size), static_cast<std::uint32_t>(gainMapFile.size()),
                   static_cast<std::uint32_t>(memory.size - header));
    std::memcpy(bytes + *payload, index.data(), index.size());
    return std::fwrite(bytes, 1, memory.size, file) == memory.size &&
           std::fwrite(gainMapFile.data(), 1, gainMapFile.size(), file) == gainMapFile.size();
}

} // namespace HEIC
