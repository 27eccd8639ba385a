#include "imageoutput/JpegEncoding.hpp"

#include "common/FreeCoreLoop.hpp"
#include "imageoutput/JpegErrorJump.hpp"
#include "imageoutput/JpegRestartBands.hpp"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

namespace HEIC {

namespace {

// A 4:2:0 MCU: 16 × 16 luma samples and one 8 × 8 block of each chroma plane.
constexpr int mcuSide = 16;
constexpr int planes = 3;
// The picture's rows of MCUs in bands of at least this many: a smaller band costs more in its coder's set-up
// than its thread saves.
constexpr int smallestBandRows = 4;
// Bands per thread, so that a thread that ends early takes another instead of waiting for the slowest.
constexpr std::size_t bandsPerThread = 4;

int McuRows(int height) {
    return (height + mcuSide - 1) / mcuSide;
}

std::size_t BandsWanted(int height) {
    return static_cast<std::size_t>(std::max(1, McuRows(height) / smallestBandRows));
}

// What every band is coded with.
struct JpegCoding {
    int quality;
    bool jfif;
};

// One plane of one band as libjpeg reads it: rows of whole blocks. Where the plane ends inside a block the
// last sample and the last row are repeated, as libjpeg pads the pictures it converts itself.
struct BandPlane {
    std::uint8_t const* first;
    int stride;
    int columns, rows;
    // Samples libjpeg reads of a row: whole blocks.
    int blockColumns;
    // Rows of samples per row of MCUs.
    int mcuRows;
};

BandPlane PlaneOf(AVFrame const& samples, int plane, int top, int height) {
    int const shift = plane == 0 ? 0 : 1;
    int const columns = (samples.width + shift) >> shift;
    return {samples.data[plane] + static_cast<std::ptrdiff_t>(top >> shift) * samples.linesize[plane],
            samples.linesize[plane],
            columns,
            (height + shift) >> shift,
            plane == 0 ? (columns + 7) / 8 * 8 : (samples.width + mcuSide - 1) / mcuSide * 8,
            mcuSide >> shift};
}

// Points rows at the plane's rows firstRow on, for one row of MCUs; rows that need padding are copied into
// padded (one row per MCU row, blockColumns wide), rows past the plane's end repeat its last one.
void PointRows(BandPlane const& plane, int firstRow, JSAMPARRAY padded, JSAMPARRAY rows) {
    for (int y = 0; y < plane.mcuRows; ++y) {
        int const row = firstRow + y;
        // The first row of a row of MCUs always lies in the plane.
        if (row >= plane.rows) {
            rows[y] = rows[y - 1];
            continue;
        }
        // libjpeg only reads the rows it is given.
        auto* const source =
            const_cast<JSAMPLE*>(plane.first + static_cast<std::ptrdiff_t>(row) * plane.stride);
        if (plane.blockColumns == plane.columns) {
            rows[y] = source;
            continue;
        }
        std::memcpy(padded[y], source, static_cast<std::size_t>(plane.columns));
        std::fill(padded[y] + plane.columns, padded[y] + plane.blockColumns, source[plane.columns - 1]);
        rows[y] = padded[y];
    }
}

// Rows top .. top + height - 1 of the samples as a JPEG of their own. Only C objects live here, so that a
// jump back from libjpeg skips nothing that needs destroying; the output buffer, which libjpeg allocates, is
// the caller's to free also after a failure. The padding rows come from libjpeg's pool, freed with it.
bool CodeRows(AVFrame const& samples, int top, int height, JpegCoding coding, unsigned char** output,
              unsigned long* outputSize) {
    jpeg_compress_struct target{};
    JpegErrorJump errors{};
    target.err = JumpOnJpegError(errors);
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&target);
        return false;
    }
    jpeg_create_compress(&target);
    target.image_width = static_cast<JDIMENSION>(samples.width);
    target.image_height = static_cast<JDIMENSION>(height);
    target.input_components = planes;
    target.in_color_space = JCS_YCbCr;
    // Luma 2 × 2, chroma 1 × 1: 4:2:0.
    jpeg_set_defaults(&target);
    if (coding.quality >= 0) {
        jpeg_set_quality(&target, coding.quality, TRUE);
    }
    target.write_JFIF_header = coding.jfif ? TRUE : FALSE;
    target.raw_data_in = TRUE;
    jpeg_mem_dest(&target, output, outputSize);
    jpeg_start_compress(&target, TRUE);
    BandPlane bandPlanes[planes];
    JSAMPARRAY padded[planes];
    JSAMPROW rowPointers[planes][mcuSide];
    JSAMPARRAY rows[planes] = {rowPointers[0], rowPointers[1], rowPointers[2]};
    for (int plane = 0; plane < planes; ++plane) {
        bandPlanes[plane] = PlaneOf(samples, plane, top, height);
        auto const common = reinterpret_cast<j_common_ptr>(&target);
        padded[plane] = (*target.mem->alloc_sarray)(common, JPOOL_IMAGE,
                                                    static_cast<JDIMENSION>(bandPlanes[plane].blockColumns),
                                                    static_cast<JDIMENSION>(bandPlanes[plane].mcuRows));
    }
    for (int mcuRow = 0; mcuRow < McuRows(height); ++mcuRow) {
        for (int plane = 0; plane < planes; ++plane) {
            PointRows(bandPlanes[plane], mcuRow * bandPlanes[plane].mcuRows, padded[plane], rows[plane]);
        }
        jpeg_write_raw_data(&target, rows, mcuSide);
    }
    jpeg_finish_compress(&target);
    jpeg_destroy_compress(&target);
    return true;
}

struct FreeOutput {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};

std::vector<std::uint8_t> CodeBand(AVFrame const& samples, int top, int height, JpegCoding coding) {
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    bool const coded = CodeRows(samples, top, height, coding, &output, &outputSize);
    std::unique_ptr<unsigned char, FreeOutput> const owned(output);
    if (!coded) {
        throw std::runtime_error("Could not encode the JPEG picture");
    }
    return std::vector<std::uint8_t>(output, output + outputSize);
}

// The bands coded on the free cores and joined at restart markers; only the DC predictions start anew at
// each band. Nothing when the bands cannot be joined.
std::optional<std::vector<std::uint8_t>> EncodeInBands(AVFrame const& samples, JpegCoding coding,
                                                       FreeCoreLoop const& cores) {
    int const bands =
        static_cast<int>(std::min(bandsPerThread * cores.GetThreads(), BandsWanted(samples.height)));
    int const bandHeight = (McuRows(samples.height) + bands - 1) / bands * mcuSide;
    JpegRestartBands coded;
    coded.bands.resize(static_cast<std::size_t>((samples.height + bandHeight - 1) / bandHeight));
    coded.mcusPerBand =
        static_cast<std::uint32_t>(bandHeight / mcuSide * ((samples.width + mcuSide - 1) / mcuSide));
    coded.height = static_cast<std::uint16_t>(samples.height);
    cores.Run(coded.bands.size(), [&](std::size_t index) {
        int const top = static_cast<int>(index) * bandHeight;
        coded.bands[index] = CodeBand(samples, top, std::min(bandHeight, samples.height - top), coding);
    });
    return JoinAtRestartMarkers(coded);
}

} // namespace

std::vector<std::uint8_t> EncodeJpeg(AVFrame const& samples, int quality, bool jfif) {
    if (samples.format != AV_PIX_FMT_YUV420P && samples.format != AV_PIX_FMT_YUVJ420P) {
        throw std::runtime_error("JPEG samples must be 8-bit 4:2:0");
    }
    FreeCoreLoop const cores(std::min(BandsWanted(samples.height), jpegBandThreads));
    if (cores.GetThreads() > 1) {
        if (std::optional<std::vector<std::uint8_t>> joined =
                EncodeInBands(samples, {quality, jfif}, cores)) {
            return std::move(*joined);
        }
    }
    return CodeBand(samples, 0, samples.height, {quality, jfif});
}

} // namespace HEIC
