#include "imageoutput/PngBandWriter.hpp"

#include "exif/PngChunks.hpp"
#include "ffmpeg/FFmpegPointers.hpp"
#include "imageoutput/ParallelDeflate.hpp"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <exception>
#include <stdexcept>
#include <vector>

namespace HEIC {

namespace {

// Filtered bytes of a band, converted and then deflated on a thread of its own: enough that priming its
// deflate with the 32 KiB before it costs little (the file grows by a few bytes a band), few enough that a
// batch's workers, which deflate their own bands, hold little more than libpng's rows did (twice as many
// held about a megabyte more per worker and were no faster).
constexpr std::size_t bandBytes = 256 * 1024;
// Threads that deflate one picture's bands at most. As with the JPEG bands, each keeps what it freed for its
// own next allocation, and beyond this many the picture's peak memory grows while the picture gains little:
// the conversion of the bands, on the calling thread, then takes about as long as their deflate.
constexpr std::size_t deflateThreads = 8;
constexpr int paletteSize = 256;
constexpr png_byte idatName[] = "IDAT";
constexpr png_byte iendName[] = "IEND";

// The libpng write and info structures of one file.
class PngStructures {
public:
    PngStructures();
    PngStructures(PngStructures const&) = delete;
    PngStructures& operator=(PngStructures const&) = delete;
    ~PngStructures() { png_destroy_write_struct(&png, &info); }

    png_structp png = nullptr;
    png_infop info = nullptr;
};

// libpng's failures jump back to the caller of Guarded; its warnings say nothing the caller acts on.
[[noreturn]] void JumpBack(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

PngStructures::PngStructures()
    : png(png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpBack, IgnoreWarning)),
      info(png ? png_create_info_struct(png) : nullptr) {
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("Cannot set up the PNG writer");
    }
}

// Runs call, which must only call libpng: a failure inside it jumps back here, past frames that hold nothing
// to destroy. False after a failure.
template <typename Call> bool Guarded(png_structp png, Call const& call) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    call();
    return true;
}

// The sink and whether it has failed: after a failure nothing more is handed to it.
struct SinkState {
    ByteSink const& sink;
    bool failed = false;

    void Write(std::span<std::uint8_t const> bytes) { failed = failed || !sink(bytes); }
};

void WriteToSink(png_structp png, png_bytep data, png_size_t size) {
    static_cast<SinkState*>(png_get_io_ptr(png))->Write({data, size});
}

void FlushNothing(png_structp) {}

int ColourType(AVPixelFormat pixelFormat) {
    switch (pixelFormat) {
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_RGBA64BE:
        return PNG_COLOR_TYPE_RGB_ALPHA;
    case AV_PIX_FMT_PAL8:
        return PNG_COLOR_TYPE_PALETTE;
    case AV_PIX_FMT_GRAY8:
    case AV_PIX_FMT_GRAY16BE:
        return PNG_COLOR_TYPE_GRAY;
    default:
        return PNG_COLOR_TYPE_RGB;
    }
}

int BitDepth(AVPixelFormat pixelFormat) {
    return pixelFormat == AV_PIX_FMT_RGB48BE || pixelFormat == AV_PIX_FMT_RGBA64BE ||
                   pixelFormat == AV_PIX_FMT_GRAY16BE
               ? 16
               : 8;
}

// Photos' rows are stored as differences to the row above: a quarter smaller than raw rows at the same zlib
// level and about as fast, where libpng's adaptive choice takes half as long again and comes out no smaller.
// Palette indexes are no values whose differences mean anything: they stay as they are.
bool FiltersUp(AVPixelFormat pixelFormat) {
    return pixelFormat != AV_PIX_FMT_PAL8;
}

// The zlib strategy libpng takes for rows filtered and not.
int StrategyFor(AVPixelFormat pixelFormat) {
    return FiltersUp(pixelFormat) ? PNG_Z_DEFAULT_STRATEGY : PNG_Z_DEFAULT_NOFILTER_STRATEGY;
}

std::size_t RowBytes(PngLayout const& layout) {
    return static_cast<std::size_t>(av_image_get_linesize(layout.pixelFormat, layout.width, 0));
}

// Each byte value's BGR8 colour, its fields spread over the 8-bit range.
std::array<png_color, paletteSize> SystematicPalette() {
    std::array<png_color, paletteSize> palette{};
    for (unsigned value = 0; value < paletteSize; ++value) {
        palette[value] = {static_cast<png_byte>((value & 7) * 255 / 7),
                          static_cast<png_byte>((value >> 3 & 7) * 255 / 7),
                          static_cast<png_byte>((value >> 6 & 3) * 255 / 3)};
    }
    return palette;
}

// Signature, IHDR and, for a palette picture, PLTE, with the metadata's chunks between IHDR and PLTE.
bool WriteHeaders(PngStructures const& structures, PngLayout const& layout, ImageMetadata const& metadata,
                  SinkState& state) {
    png_structp const png = structures.png;
    png_infop const info = structures.info;
    std::array<png_color, paletteSize> const palette = SystematicPalette();
    bool const started = Guarded(png, [&] {
        png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
                     static_cast<png_uint_32>(layout.height), BitDepth(layout.pixelFormat),
                     ColourType(layout.pixelFormat), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (layout.pixelFormat == AV_PIX_FMT_PAL8) {
            png_set_PLTE(png, info, palette.data(), paletteSize);
        }
        png_write_info_before_PLTE(png, info);
    });
    if (!started) {
        return false;
    }
    for (std::vector<std::uint8_t> const& chunk : AssemblePngAncillaryChunks(metadata)) {
        state.Write(chunk);
    }
    return Guarded(png, [&] { png_write_info(png, info); });
}

// The band's rows as PNG stores them, each behind its filter type: the differences to the row above (above
// the band's first row, the last one of the band before, kept in above; zeros above the picture's first) or
// the row itself.
void FilterRows(AVFrame const& band, bool up, std::vector<std::uint8_t>& above,
                std::span<std::uint8_t> filtered) {
    std::size_t const rowBytes = above.size();
    std::uint8_t const* previous = above.data();
    for (int row = 0; row < band.height; ++row) {
        std::uint8_t const* const pixels = band.data[0] + static_cast<std::ptrdiff_t>(row) * band.linesize[0];
        std::uint8_t* const target = filtered.data() + static_cast<std::size_t>(row) * (rowBytes + 1);
        target[0] = up ? PNG_FILTER_VALUE_UP : PNG_FILTER_VALUE_NONE;
        if (up) {
            std::transform(pixels, pixels + rowBytes, previous, target + 1,
                           [](std::uint8_t value, std::uint8_t upper) {
                               return static_cast<std::uint8_t>(value - upper);
                           });
        } else {
            std::copy_n(pixels, rowBytes, target + 1);
        }
        previous = pixels;
    }
    std::copy_n(previous, rowBytes, above.data());
}

// The filtered rows as IDAT chunks, one zlib stream deflated a band at a time on the cores nobody holds, and
// IEND after them. False when the sink fails.
bool WritePixelData(PictureConversion& conversion, bool premultiplied, PngLayout const& layout,
                    png_structp png, SinkState const& state) {
    std::size_t const rowBytes = RowBytes(layout);
    int const bandRows = PngBandRows(layout);
    std::size_t const bands = (static_cast<std::size_t>(layout.height) + bandRows - 1) / bandRows;
    bool written = true;
    auto const writeChunk = [&](png_byte const* name, std::span<std::uint8_t const> bytes) {
        written = written && Guarded(png, [&] { png_write_chunk(png, name, bytes.data(), bytes.size()); });
        return written && !state.failed;
    };
    ParallelDeflate deflate(layout.compressionLevel, StrategyFor(layout.pixelFormat),
                            std::min(bands, deflateThreads),
                            [&](std::span<std::uint8_t const> bytes) { return writeChunk(idatName, bytes); });
    std::vector<std::uint8_t> above(rowBytes, 0);
    // A failure inside the conversion's band calls is raised once the conversion has stopped.
    std::exception_ptr failure;
    conversion.ConvertInBands(bandRows, premultiplied, [&](AVFrame& band, int firstRow) {
        try {
            FilterRows(band, FiltersUp(layout.pixelFormat), above,
                       deflate.NextBand(static_cast<std::size_t>(band.height) * (rowBytes + 1)));
            return deflate.AddBand(firstRow + band.height == layout.height);
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
    });
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (!written) {
        throw std::runtime_error("Cannot compress the picture");
    }
    return !state.failed && writeChunk(iendName, {});
}

} // namespace

int PngBandRows(PngLayout const& layout) {
    return static_cast<int>(std::max<std::size_t>(1, bandBytes / (RowBytes(layout) + 1)));
}

bool PngStores(AVPixelFormat pixelFormat) {
    return pixelFormat == AV_PIX_FMT_RGB24 || pixelFormat == AV_PIX_FMT_RGBA ||
           pixelFormat == AV_PIX_FMT_PAL8 || pixelFormat == AV_PIX_FMT_GRAY8 ||
           pixelFormat == AV_PIX_FMT_RGB48BE || pixelFormat == AV_PIX_FMT_RGBA64BE ||
           pixelFormat == AV_PIX_FMT_GRAY16BE;
}

AVPixelFormat SixteenBitForm(AVPixelFormat pixelFormat) {
    switch (pixelFormat) {
    case AV_PIX_FMT_RGB24:
        return AV_PIX_FMT_RGB48BE;
    case AV_PIX_FMT_RGBA:
        return AV_PIX_FMT_RGBA64BE;
    case AV_PIX_FMT_GRAY8:
        return AV_PIX_FMT_GRAY16BE;
    default:
        return pixelFormat;
    }
}

bool WritePngInBands(AVFrame const& picture, AlphaSamples alpha, bool premultiplied, PngLayout const& layout,
                     ImageMetadata const& metadata, ByteSink const& sink,
                     std::optional<ChromaSiting> siting) {
    if (!PngStores(layout.pixelFormat) || layout.width <= 0 || layout.height <= 0) {
        throw std::runtime_error("PNG stores no such picture");
    }
    // A palette picture's bytes are BGR8 pixels.
    AVPixelFormat const converted =
        layout.pixelFormat == AV_PIX_FMT_PAL8 ? AV_PIX_FMT_BGR8 : layout.pixelFormat;
    PictureConversion conversion(picture, alpha, layout.width, layout.height, converted, siting);
    PngStructures const structures;
    SinkState state{sink};
    png_set_write_fn(structures.png, &state, WriteToSink, FlushNothing);
    if (!WriteHeaders(structures, layout, metadata, state)) {
        throw std::runtime_error("Cannot write the PNG header");
    }
    return WritePixelData(conversion, premultiplied, layout, structures.png, state);
}

} // namespace HEIC
