#include "ffmpeg/SliceScaler.hpp"

#include "ffmpeg/FFmpegUtilities.hpp"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cstdint>
#include <stdexcept>

namespace HEIC {

namespace {

// swscale writes a slice's rows where they lie in the whole picture: a frame over the slice's buffers whose
// plane pointers stand firstRow rows (of each plane's own height) above them takes the rows where they
// belong. The pointers are computed as integers, since they point outside the slice's buffers.
FramePointer ShiftedUp(AVFrame const& slice, int firstRow) {
    FramePointer shifted(av_frame_alloc());
    if (!shifted || av_frame_ref(shifted.get(), &slice) < 0) {
        return nullptr;
    }
    AVPixFmtDescriptor const* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(slice.format));
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && shifted->data[plane]; ++plane) {
        bool const chroma = (plane == 1 || plane == 2) && (layout->flags & AV_PIX_FMT_FLAG_PAL) == 0;
        std::intptr_t const rows = chroma ? firstRow >> layout->log2_chroma_h : firstRow;
        std::uintptr_t const address = reinterpret_cast<std::uintptr_t>(shifted->data[plane]);
        shifted->data[plane] = reinterpret_cast<std::uint8_t*>(
            address - static_cast<std::uintptr_t>(rows * shifted->linesize[plane]));
    }
    return shifted;
}

} // namespace

SliceScaler::SliceScaler(AVFrame const& source, int width, int height, AVPixelFormat pixelFormat,
                         AVColorRange range, AVColorSpace matrix)
    : source(source), scaler(MakeScaler(&source, width, height, pixelFormat, range, matrix)) {
    if (!scaler) {
        throw std::runtime_error("Cannot set up the picture's conversion");
    }
}

int SliceScaler::Alignment() const {
    return static_cast<int>(sws_receive_slice_alignment(scaler.get()));
}

bool SliceScaler::Convert(int firstRow, AVFrame const& slice) {
    FramePointer const target = ShiftedUp(slice, firstRow);
    if (!target || sws_frame_start(scaler.get(), target.get(), &source) < 0) {
        return false;
    }
    bool const converted = sws_send_slice(scaler.get(), 0, static_cast<unsigned>(source.height)) >= 0 &&
                           sws_receive_slice(scaler.get(), static_cast<unsigned>(firstRow),
                                             static_cast<unsigned>(slice.height)) >= 0;
    sws_frame_end(scaler.get());
    return converted;
}

} // namespace HEIC
