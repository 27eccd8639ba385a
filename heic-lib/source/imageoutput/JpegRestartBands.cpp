/*
 * Cuts a JPEG into separate band JPEGs and joins them again by copying compressed bytes, without
 * decoding a coefficient. This works because coding starts afresh at a restart marker: the data
 * behind it begins on a byte boundary with DC predictions of zero. Both directions parse their
 * input and check its frame and scan first, then write the headers through AppendSegments, which
 * sets the height and the restart interval. Input that fails a check gives nullopt, not a partial
 * result.
 */
#include "imageoutput/JpegRestartBands.hpp"

#include "exif/JpegData.hpp"
#include "gainmap/BigEndianBytes.hpp"

#include <algorithm>

namespace HEIC {

namespace {

// Segment markers are compared as whole 16-bit values; the byte-sized constants are a marker's
// second byte, as AppendMarker puts the 0xFF in front.
constexpr std::uint16_t startOfFrame = 0xFFC0;
constexpr std::uint16_t restartInterval = 0xFFDD;
constexpr std::uint16_t startOfScan = 0xFFDA;
constexpr std::uint8_t firstRestart = 0xD0;
constexpr std::uint8_t endOfImage = 0xD9;
constexpr std::uint8_t restartCycle = 8;

void AppendMarker(std::vector<std::uint8_t>& bytes, std::uint8_t marker) {
    bytes.push_back(0xFF);
    bytes.push_back(marker);
}

JpegSegment const* FindSegment(JpegData const& jpeg, std::uint16_t marker) {
    auto const found =
        std::find_if(jpeg.segments.begin(), jpeg.segments.end(),
                     [marker](JpegSegment const& segment) { return segment.marker == marker; });
    // The result points into jpeg.segments, so it lives no longer than the parsed JPEG; of
    // repeated segments the first is taken.
    return found != jpeg.segments.end() ? &*found : nullptr;
}

// A single scan of all the frame's components, after a baseline frame.
bool IsOneBaselineScan(JpegData const& jpeg) {
    JpegSegment const* const frame = FindSegment(jpeg, startOfFrame);
    // The frame test comes first: a found frame proves that the segment list is not empty, which
    // back() needs.
    if (!frame || jpeg.segments.back().marker != startOfScan || frame->length < 8) {
        return false;
    }
    std::size_t const components = frame->payload[5];
    // A frame's length counts its own two bytes, precision, height, width and component count, 8
    // in all, then three bytes per component: 17 for three. LayoutOf relies on this when it reads
    // the factors unchecked.
    return components != 0 && frame->length == 8 + 3 * components && jpeg.segments.back().length >= 3 &&
           jpeg.segments.back().payload[0] == components;
}

// The MCUs in one row and the rows of MCUs, from the frame's size and largest sampling factors.
struct McuLayout {
    std::uint32_t perRow = 0;
    std::uint32_t rows = 0;
    std::uint32_t height = 0;
};

McuLayout LayoutOf(JpegSegment const& frame) {
    std::uint8_t const* const payload = frame.payload;
    std::size_t const components = payload[5];
    std::uint32_t horizontal = 1, vertical = 1;
    // One component is coded block by block, whatever its factors say.
    for (std::size_t c = 0; c < components && components > 1; ++c) {
        // The horizontal factor is in the high four bits, the vertical one in the low. If the
        // largest are 2 and 2, an MCU is 16 by 16 pixels, and 1000 by 750 pixels give 63 MCUs per
        // row and 47 rows, both rounded up.
        horizontal = std::max<std::uint32_t>(horizontal, payload[7 + 3 * c] >> 4);
        vertical = std::max<std::uint32_t>(vertical, payload[7 + 3 * c] & 15u);
    }
    std::uint32_t const height = ReadBigEndian16(payload + 1), width = ReadBigEndian16(payload + 3);
    return {(width + 8 * horizontal - 1) / (8 * horizontal), (height + 8 * vertical - 1) / (8 * vertical),
            8 * vertical};
}

// The coded data between the restart markers; nothing at any other marker.
std::optional<std::vector<std::span<std::uint8_t const>>> IntervalsOf(JpegData const& jpeg) {
    std::vector<std::span<std::uint8_t const>> intervals;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < jpeg.scanSize; ++i) {
        // In coded data 0xFF 0x00 is a stuffed data byte, not a marker.
        if (jpeg.scan[i] != 0xFF || jpeg.scan[i + 1] == 0x00) {
            continue;
        }
        if ((jpeg.scan[i + 1] & 0xF8) != firstRestart) {
            return std::nullopt;
        }
        intervals.emplace_back(jpeg.scan + start, i - start);
        // Steps over the marker's second byte, so that the next interval starts right behind it; n
        // markers give n + 1 intervals.
        start = ++i + 1;
    }
    intervals.emplace_back(jpeg.scan + start, jpeg.scanSize - start);
    return intervals;
}

// The quantization and Huffman tables, which every band must share to be joined.
std::vector<std::uint8_t> TablesOf(JpegData const& jpeg) {
    std::vector<std::uint8_t> tables;
    for (JpegSegment const& segment : jpeg.segments) {
        if (segment.marker == 0xFFDB || segment.marker == 0xFFC4) {
            tables.insert(tables.end(), segment.start, segment.start + segment.total);
        }
    }
    // These are the raw segments in file order, so equal tables that are split or ordered
    // differently compare as different.
    return tables;
}

// The segments from the start of image to the start of scan, with this frame height and, when given, this
// restart interval (libjpeg's place for it: right before the start of scan).
void AppendSegments(std::vector<std::uint8_t>& bytes, JpegData const& jpeg, std::uint16_t height,
                    std::uint32_t interval) {
    AppendMarker(bytes, 0xD8);
    for (JpegSegment const& segment : jpeg.segments) {
        // The old interval is dropped in either direction: a cut band is a single interval and
        // needs none, and a joined picture gets its new one below.
        if (segment.marker == restartInterval) {
            continue;
        }
        if (segment.marker == startOfScan && interval != 0) {
            AppendMarker(bytes, 0xDD);
            AppendBigEndian16(bytes, 4);
            AppendBigEndian16(bytes, interval);
        }
        std::size_t const offset = bytes.size();
        bytes.insert(bytes.end(), segment.start, segment.start + segment.total);
        if (segment.marker == startOfFrame) {
            // Marker (2 bytes), length (2) and precision (1) come first, so the height is in bytes
            // 5 and 6 of the segment.
            bytes[offset + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[offset + 6] = static_cast<std::uint8_t>(height);
        }
    }
}

} // namespace

std::optional<JpegRestartBands> CutAtRestartMarkers(std::span<std::uint8_t const> jpeg) {
    JpegPointer const parsed = ParseJpeg(jpeg.data(), jpeg.size());
    JpegSegment const* const interval = parsed ? FindSegment(*parsed, restartInterval) : nullptr;
    if (!interval || interval->length != 4 || !IsOneBaselineScan(*parsed)) {
        return std::nullopt;
    }
    JpegSegment const& frame = *FindSegment(*parsed, startOfFrame);
    McuLayout const layout = LayoutOf(frame);
    std::uint32_t const mcus = ReadBigEndian16(interval->payload);
    std::optional<std::vector<std::span<std::uint8_t const>>> const intervals = IntervalsOf(*parsed);
    // The zero test has to precede the divisions. With 63 MCUs per row, an interval of 504 is 8
    // rows, so 47 rows need 6 intervals. The matching count also keeps each band's top above the
    // picture's lower edge, so that cut.height - top below cannot wrap.
    if (mcus == 0 || mcus % layout.perRow != 0 || !intervals ||
        intervals->size() != (layout.rows + mcus / layout.perRow - 1) / (mcus / layout.perRow)) {
        return std::nullopt;
    }
    JpegRestartBands cut;
    cut.height = ReadBigEndian16(frame.payload + 1);
    cut.mcusPerBand = mcus;
    std::uint32_t const bandHeight = mcus / layout.perRow * layout.height;
    for (std::size_t index = 0; index < intervals->size(); ++index) {
        std::uint32_t const top = static_cast<std::uint32_t>(index) * bandHeight;
        std::vector<std::uint8_t>& band = cut.bands.emplace_back();
        // The last band gets what is left: with bands 128 pixels high in a picture of 750, the
        // sixth starts at 640 and is 110 high.
        AppendSegments(band, *parsed, static_cast<std::uint16_t>(std::min(bandHeight, cut.height - top)), 0);
        band.insert(band.end(), (*intervals)[index].begin(), (*intervals)[index].end());
        AppendMarker(band, endOfImage);
    }
    return cut;
}

std::optional<std::vector<std::uint8_t>> JoinAtRestartMarkers(JpegRestartBands const& cut) {
    std::vector<std::uint8_t> joined;
    std::vector<std::uint8_t> tables;
    for (std::size_t index = 0; index < cut.bands.size(); ++index) {
        JpegPointer const band = ParseJpeg(cut.bands[index].data(), cut.bands[index].size());
        // Of the headers only the tables are compared between bands, so the caller must make sure
        // that width and sampling factors agree.
        if (!band || !IsOneBaselineScan(*band) || (index != 0 && TablesOf(*band) != tables)) {
            return std::nullopt;
        }
        if (index == 0) {
            tables = TablesOf(*band);
            AppendSegments(joined, *band, cut.height, cut.bands.size() > 1 ? cut.mcusPerBand : 0);
        } else {
            // Restart markers count from 0 to 7 and start over: 0xD0 precedes band 1, 0xD7 band 8
            // and 0xD0 again band 9.
            AppendMarker(joined, static_cast<std::uint8_t>(firstRestart + (index - 1) % restartCycle));
        }
        joined.insert(joined.end(), band->scan, band->scan + band->scanSize);
    }
    AppendMarker(joined, endOfImage);
    return joined;
}

} // namespace HEIC
