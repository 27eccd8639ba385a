#include "imageoutput/PngBandWriter.hpp"

#include "exif/PngChunks.hpp"
#include "ffmpeg/FFmpegPointers.hpp"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <stdexcept>
#include <vector>

namespace HEIC {

namespace {

// Rows converted and compressed at once: enough to keep the per-band calls cheap, few enough that a band of
// the widest picture stays around a megabyte.
constexpr int bandRows = 32;
constexpr int paletteSize = 256;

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
int RowFilter(AVPixelFormat pixelFormat) {
    return pixelFormat == AV_PIX_FMT_PAL8 ? PNG_FILTER_NONE : PNG_FILTER_UP;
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
        png_set_compression_level(png, layout.compressionLevel);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, RowFilter(layout.pixelFormat));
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

bool WriteRows(png_structp png, AVFrame const& band) {
    std::vector<png_bytep> rows(static_cast<std::size_t>(band.height));
    for (int row = 0; row < band.height; ++row) {
        rows[static_cast<std::size_t>(row)] =
            band.data[0] + static_cast<std::ptrdiff_t>(row) * band.linesize[0];
    }
    return Guarded(png, [&] { png_write_rows(png, rows.data(), static_cast<png_uint_32>(rows.size())); });
}

} // namespace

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
    bool compressed = true;
    conversion.ConvertInBands(bandRows, premultiplied, [&](AVFrame& band, int) {
        compressed = WriteRows(structures.png, band);
        return compressed && !state.failed;
    });
    if (!compressed) {
        throw std::runtime_error("Cannot compress the picture");
    }
    if (!state.failed && !Guarded(structures.png, [&] { png_write_end(structures.png, nullptr); })) {
        throw std::runtime_error("Cannot compress the picture");
    }
    return !state.failed;
}

} // namespace HEIC
