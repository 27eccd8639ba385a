#include "HEIC/HEVCDecoder.hpp"

#include "HEIC/Task.hpp"
#include "common/CoreBudget.hpp"
#include "ffmpeg/FFmpegUtilities.hpp"
#include "hdr/SdrStill.hpp"
#include "pipeline/TileNormalization.hpp"

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace HEIC {

namespace {

// What decoding one tile left behind: the log lines in the order they were written, the pixels it decoded
// to, and the failure.
struct TileResult {
    std::vector<std::string> log;
    std::uint64_t pixels = 0;
    std::exception_ptr failure;
};

// A decoded tile's planes and what holds them: the decoder's (or swscale's) frame, and for a greyscale
// picture one row of neutral chroma that every chroma row of the view reads.
struct DecodedTile {
    FramePointer frame;
    std::vector<unsigned char> neutralChroma;
    TileView view;
};

// One FFmpeg decoder context and the tiles it decodes one after the other.
struct DecoderLane {
    CodecContextPointer context;
    TileCodec codec = TileCodec::HEVC;
    char const* codecName = "";

    void Open(TileCodec tileCodec);
    void Decode(TileBuffer const& in, std::uint64_t maxPixels, std::vector<std::string>& log,
                DecodedTile& out);
    void DecodeStream(TileBuffer const& in, std::uint64_t maxPixels, std::vector<std::string>& log,
                      DecodedTile& out);
    void Send(AVPacket* packet);
    void Receive(AVFrame* frame);
};

// Frames in GPU memory are brought to system memory first; the decoder gets no hardware device, so
// this only serves frames that arrive there for other reasons.
FramePointer ToSystemMemory(FramePointer frame) {
    if (!frame->hw_frames_ctx) {
        return frame;
    }
    FramePointer software(av_frame_alloc());
    if (!software) {
        throw std::runtime_error("Cannot allocate an AV frame");
    }
    int const result = av_hwframe_transfer_data(software.get(), frame.get(), 0);
    if (result < 0) {
        throw std::runtime_error(FFmpegErrorText("Error receiving a SW AV frame", result));
    }
    av_frame_copy_props(software.get(), frame.get());
    return software;
}

// Layouts the pipeline does not take as they are (RGB, 4:4:0, 9 or 16 bits, the formats of a hardware
// transfer) are converted by swscale to 4:4:4 at the same size, range and matrix: 8 bits for 8-bit sources,
// 12 for deeper ones.
FramePointer ToSupportedLayout(FramePointer frame) {
    auto const format = static_cast<AVPixelFormat>(frame->format);
    ImageInfo layout;
    if (TakeLayout(format, layout)) {
        return frame;
    }
    AVPixFmtDescriptor const* descriptor = av_pix_fmt_desc_get(format);
    bool const deep = descriptor && descriptor->comp[0].depth > 8;
    // RGB-coded pictures become YUV with the BT.601 matrix.
    AVColorSpace const matrix = frame->colorspace == AVCOL_SPC_RGB ? AVCOL_SPC_SMPTE170M : frame->colorspace;
    FramePointer converted =
        ConvertFrame(frame.get(), frame->width, frame->height,
                     deep ? AV_PIX_FMT_YUV444P12LE : AV_PIX_FMT_YUV444P, RangeOf(frame.get()), matrix);
    if (!converted) {
        throw std::runtime_error("Cannot convert the decoded picture");
    }
    converted->chroma_location = AVCHROMA_LOC_CENTER;
    return converted;
}

// Planes of green, blue and red, as an RGB matrix (0) declares them, are taken as such: a planar 4:4:4 frame
// is relabelled as the GBR format of its depth, whose planes come in that order, in the declared range; a
// GBR frame the decoder made itself stays. ToSupportedLayout then turns it to YUV of the BT.601 matrix,
// which the picture takes. A subsampled frame cannot hold RGB samples and is read with BT.601 as well.
FramePointer TakeRGBPlanes(FramePointer frame, ImageInfo& declared) {
    if (declared.colourMatrix != ColourMatrix::RGB) {
        return frame;
    }
    declared.colourMatrix = ColourMatrix::Unspecified;
    constexpr std::pair<AVPixelFormat, AVPixelFormat> relabels[] = {
        {AV_PIX_FMT_YUV444P, AV_PIX_FMT_GBRP},
        {AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_GBRP10LE},
        {AV_PIX_FMT_YUV444P12LE, AV_PIX_FMT_GBRP12LE},
    };
    for (auto const& [yuv, gbr] : relabels) {
        if (frame->format == yuv) {
            frame->format = gbr;
            frame->colorspace = AVCOL_SPC_RGB;
            if (declared.colourRange != ColourRange::Unspecified) {
                frame->color_range = ToFFmpeg(declared.colourRange);
            }
        }
    }
    return frame;
}

// An HDR picture becomes SDR (or, when asked for, the gain map back to its HDR) before anything squeezes it
// into 8 bits. What the item declares then no longer describes the samples: the rendering's own colour
// does, and the tile says it was rendered.
FramePointer RenderHdrAsSdr(FramePointer frame, ImageInfo& declared) {
    HdrTransfer const transfer = StillHdrTransfer(frame.get(), declared);
    bool const gainMap = declared.hdrGainMap;
    if (transfer == HdrTransfer::None) {
        if (gainMap) {
            throw std::runtime_error("The picture has no HDR to keep");
        }
        return frame;
    }
    if (!gainMap) {
        FramePointer rendered = RenderStillAsSdr(frame.get(), declared, transfer);
        declared = ImageInfo{};
        declared.colourTransfer = ColourTransfer::SRGB;
        declared.renderedFromHdr = true;
        return rendered;
    }
    StillGainTile tile = RenderStillGainMap(frame.get(), declared, transfer);
    declared = ImageInfo{};
    declared.colourRange = ColourRange::Full;
    declared.renderedFromHdr = true;
    declared.hdrHeadroom = std::log2(PeakLuminance(transfer, frame.get(), nullptr) / referenceWhiteLuminance);
    declared.hdrLowestLight = tile.lowestLight;
    return std::move(tile.codes);
}

// What the item declares (its colour property, else for HEVC what its sequence parameter set states, see
// ReadStatedColour) holds over what the decoder reports, which serves where the item declares nothing: for
// AV1, whose sequence header always carries its range, and an HEVC stream whose parameter set cannot be
// read. A matrix neither states stays unspecified, which the conversions read as BT.601, the default of the
// HEIF and MIAF documents.
void DescribeColour(AVFrame const* frame, ImageInfo const& declared, ImageInfo& info) {
    info.colourTransfer = declared.colourTransfer != ColourTransfer::Unspecified
                              ? declared.colourTransfer
                              : static_cast<ColourTransfer>(frame->color_trc);
    info.renderedFromHdr = declared.renderedFromHdr;
    info.hdrHeadroom = declared.hdrHeadroom;
    info.hdrLowestLight = declared.hdrLowestLight;
    info.colourRange =
        declared.colourRange != ColourRange::Unspecified ? declared.colourRange : FromFFmpeg(RangeOf(frame));
    info.colourMatrix = declared.colourMatrix != ColourMatrix::Unspecified ? declared.colourMatrix
                                                                           : FromFFmpeg(frame->colorspace);
}

// The tile's planes where the frame holds them; a greyscale tile's chroma rows all read one neutral row.
void DescribeTile(FramePointer frame, ImageInfo const& declared, DecodedTile& out,
                  std::vector<std::string>& log) {
    auto const format = static_cast<AVPixelFormat>(frame->format);
    int const size = av_image_get_buffer_size(format, frame->width, frame->height, 1);
    if (size <= 0) {
        throw std::runtime_error(FFmpegErrorText("Invalid image buffer size", size));
    }
    log.push_back("Decoded size is " + std::to_string(size) + " bytes");
    ImageInfo info;
    info.width = frame->width;
    info.height = frame->height;
    TakeLayout(format, info);
    info.size = PackedSize(info);
    SitingOf(frame->chroma_location, info.chromaSitingX, info.chromaSitingY);
    DescribeColour(frame.get(), declared, info);
    out.view.info = info;
    for (int plane = 0; plane < 3; ++plane) {
        out.view.planes[plane] = frame->data[plane];
        out.view.strides[plane] = static_cast<std::uint64_t>(frame->linesize[plane]);
    }
    if (info.monochrome) {
        std::uint64_t const samples = PlaneWidth(info, 1);
        unsigned const neutral = 1u << (info.bitDepth - 1);
        out.neutralChroma.resize(samples * SampleBytes(info));
        for (std::uint64_t i = 0; i < samples; ++i) {
            if (SampleBytes(info) == 1) {
                out.neutralChroma[i] = static_cast<unsigned char>(neutral);
            } else {
                out.neutralChroma[2 * i] = static_cast<unsigned char>(neutral & 0xFF);
                out.neutralChroma[2 * i + 1] = static_cast<unsigned char>(neutral >> 8);
            }
        }
        for (int plane = 1; plane < 3; ++plane) {
            out.view.planes[plane] = out.neutralChroma.data();
            out.view.strides[plane] = 0;
        }
    }
    out.frame = std::move(frame);
}

// AV1 has no value for chroma centred between the luma samples, so the encoders of still pictures (libavif,
// libheif) average each block of chroma, as JPEG does, and leave the position unknown: an unstated position
// is read as centred. HEVC's unstated position is its own default, the left one.
void TakeStillChromaSiting(TileCodec codec, AVFrame* frame) {
    if (codec == TileCodec::AV1 && frame->chroma_location == AVCHROMA_LOC_UNSPECIFIED) {
        frame->chroma_location = AVCHROMA_LOC_CENTER;
    }
}

// The FFmpeg decoders of a codec in the order they are tried, and the codec's name in messages. FFmpeg's own
// AV1 decoder only drives hardware, so AV1 goes to libdav1d or libaom.
struct CodecChoice {
    std::vector<char const*> decoders;
    AVCodecID id;
    char const* name;
};

CodecChoice ChoiceFor(TileCodec codec) {
    if (codec == TileCodec::AV1) {
        return {{"libdav1d", "libaom-av1"}, AV_CODEC_ID_AV1, "AV1"};
    }
    return {{"hevc"}, AV_CODEC_ID_HEVC, "H265"};
}

AVCodec const* FindDecoder(CodecChoice const& choice) {
    for (char const* name : choice.decoders) {
        if (AVCodec const* codec = avcodec_find_decoder_by_name(name)) {
            return codec;
        }
    }
    AVCodec const* codec = avcodec_find_decoder(choice.id);
    if (!codec) {
        throw std::runtime_error(std::string("Cannot find the ") + choice.name + " codec");
    }
    return codec;
}

void DecoderLane::Open(TileCodec tileCodec) {
    CodecChoice const choice = ChoiceFor(tileCodec);
    AVCodec const* codec = FindDecoder(choice);
    CodecContextPointer opened(avcodec_alloc_context3(codec));
    if (!opened) {
        throw std::runtime_error("Cannot allocate a codec context");
    }
    // A tile that does not decode fails its picture with the decoder's error code; its log lines would
    // only repeat that through the terminal.
    SilenceCodecLog(opened.get());
    SettleFFmpegLogLevel();
    int const result = avcodec_open2(opened.get(), codec, nullptr);
    if (result != 0) {
        throw std::runtime_error(
            FFmpegErrorText(std::string("Cannot open the ") + choice.name + " codec", result));
    }
    context = std::move(opened);
    codecName = choice.name;
    this->codec = tileCodec;
}

void DecoderLane::Send(AVPacket* packet) {
    int result = 0;
    do {
        result = avcodec_send_packet(context.get(), packet);
    } while (result == AVERROR(EAGAIN));
    // Other failures (broken data) show up when the frame is received.
    if (result == AVERROR_EOF || result == AVERROR(EINVAL)) {
        throw std::runtime_error(FFmpegErrorText("Error sending an AV packet", result));
    }
}

// A decoder that holds the picture back until its input ends is drained.
void DecoderLane::Receive(AVFrame* frame) {
    int result = avcodec_receive_frame(context.get(), frame);
    while (result == AVERROR(EAGAIN)) {
        avcodec_send_packet(context.get(), nullptr);
        result = avcodec_receive_frame(context.get(), frame);
    }
    if (result != 0 && result != AVERROR_EOF) {
        throw std::runtime_error(FFmpegErrorText("Error receiving an AV frame", result));
    }
}

// A stream read from an item that does not decode is told by that item.
void DecoderLane::Decode(TileBuffer const& in, std::uint64_t maxPixels, std::vector<std::string>& log,
                         DecodedTile& out) {
    if (in.first.itemID == 0) {
        DecodeStream(in, maxPixels, log, out);
        return;
    }
    try {
        DecodeStream(in, maxPixels, log, out);
    } catch (std::runtime_error const& error) {
        throw std::runtime_error("Item " + std::to_string(in.first.itemID) +
                                 " cannot be decoded: " + error.what());
    }
}

void DecoderLane::DecodeStream(TileBuffer const& in, std::uint64_t maxPixels, std::vector<std::string>& log,
                               DecodedTile& out) {
    // A stream may decode to more than its tile declares: FFmpeg refuses to allocate a frame beyond what
    // the picture's budget leaves it.
    context->max_pixels = static_cast<std::int64_t>(std::min<std::uint64_t>(
        maxPixels, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    log.push_back(std::string("Initializing the ") + codecName + " codec - Packet size is " +
                  std::to_string(in.first.size) + " bytes");
    FramePointer frame(av_frame_alloc());
    if (!frame) {
        throw std::runtime_error("Cannot allocate an AV frame");
    }
    PacketPointer packet(av_packet_alloc());
    if (!packet) {
        throw std::runtime_error("Cannot allocate an AV packet");
    }
    // The packet only points at the tile's bytes; it does not own them.
    packet->data = in.second.get();
    packet->size = static_cast<int>(in.first.size);
    Send(packet.get());
    Receive(frame.get());
    // Every tile is a picture of its own. Flushing leaves nothing of this one as a reference for the next
    // tile the context decodes (so a damaged tile decodes alike on whichever context takes it), and opens a
    // decoder that had to be drained again.
    avcodec_flush_buffers(context.get());
    TakeStillChromaSiting(codec, frame.get());
    ImageInfo declared = in.first;
    FramePointer decoded =
        RenderHdrAsSdr(TakeRGBPlanes(ToSystemMemory(std::move(frame)), declared), declared);
    DescribeTile(ToSupportedLayout(std::move(decoded)), declared, out, log);
}

// Tiles are handed out in order; once one has failed, the lanes take no later tile. Each decoded tile goes
// to the consumer on the lane that decoded it, the first tile before any other: a lane that is done with a
// later tile first waits until the first has been consumed, and drops its tile when that failed. A
// consumer that throws fails the tile.
class TileQueue {
public:
    TileQueue(std::vector<TileBuffer> const& in, std::vector<std::uint64_t> const& budgets,
              HEVCDecoder::TileConsumer const& consume, std::vector<TileResult>& results)
        : in(in), budgets(budgets), consume(consume), results(results), stopAt(in.size()) {}

    void Drain(DecoderLane& lane) {
        for (std::size_t index = next++; index < stopAt; index = next++) {
            bool const done = Take(lane, index);
            if (index == 0) {
                SettleFirst(done);
            }
            if (!done) {
                StopAfter(index);
            }
        }
    }

private:
    bool Take(DecoderLane& lane, std::size_t index) {
        try {
            DecodedTile decoded;
            lane.Decode(in[index], budgets[index], results[index].log, decoded);
            if (index == 0 || FirstConsumed()) {
                consume(index, decoded.view);
                results[index].pixels = decoded.view.info.width * decoded.view.info.height;
            }
            return true;
        } catch (...) {
            results[index].failure = std::current_exception();
            return false;
        }
    }

    void SettleFirst(bool consumed) {
        {
            std::lock_guard const lock(firstMutex);
            firstSettled = true;
            firstConsumed = consumed;
        }
        firstReady.notify_all();
    }

    bool FirstConsumed() {
        std::unique_lock lock(firstMutex);
        firstReady.wait(lock, [this] { return firstSettled; });
        return firstConsumed;
    }

    void StopAfter(std::size_t index) {
        std::size_t limit = stopAt;
        while (index + 1 < limit && !stopAt.compare_exchange_weak(limit, index + 1)) {
        }
    }

    std::vector<TileBuffer> const& in;
    std::vector<std::uint64_t> const& budgets;
    HEVCDecoder::TileConsumer const& consume;
    std::vector<TileResult>& results;
    std::atomic<std::size_t> next = 0;
    std::atomic<std::size_t> stopAt;
    std::mutex firstMutex;
    std::condition_variable firstReady;
    bool firstSettled = false;
    bool firstConsumed = false;
};

std::uint64_t DeclaredPixels(TileBuffer const& tile) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t const width = tile.first.width, height = tile.first.height;
    return width != 0 && height > most / width ? most : width * height;
}

// What each tile may decode to: the picture's limit less what the tiles before it declare (saturating
// instead of wrapping round); declaredTotal receives what all of them declare.
std::vector<std::uint64_t> TileBudgets(std::vector<TileBuffer> const& tiles, std::uint64_t limit,
                                       std::uint64_t& declaredTotal) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> budgets;
    declaredTotal = 0;
    for (TileBuffer const& tile : tiles) {
        budgets.push_back(limit > declaredTotal ? limit - declaredTotal : 0);
        std::uint64_t const pixels = DeclaredPixels(tile);
        declaredTotal = pixels > most - declaredTotal ? most : declaredTotal + pixels;
    }
    return budgets;
}

// The codec of the tiles of one picture, which are all coded alike; HEVC for none.
TileCodec CodecOf(std::vector<TileBuffer> const& tiles) {
    TileCodec const codec = tiles.empty() ? TileCodec::HEVC : tiles.front().first.codec;
    for (TileBuffer const& tile : tiles) {
        if (tile.first.codec != codec) {
            throw std::runtime_error("The tiles of a picture are not all coded alike");
        }
    }
    return codec;
}

} // namespace

// The lanes of one picture: the first context opened on the first Decode, more when cores are free.
struct HEVCDecoder::IMPL {
    std::vector<std::unique_ptr<DecoderLane>> lanes;
    std::uint64_t pixelLimit = maxImagePixels;

    void OpenLanes(TileCodec codec, std::size_t count);
    void Decode(std::vector<TileBuffer> const& in, TileConsumer const& consume,
                std::function<void(std::size_t index)> const& reached);
    void DecodeOnLanes(std::vector<TileBuffer> const& in, std::vector<std::uint64_t> const& budgets,
                       TileConsumer const& consume, std::vector<TileResult>& results, std::size_t count);
};

// Lanes of another codec than the tiles' are closed first; the first lane is opened here, on the calling
// thread, so that a picture that cannot be decoded at all fails here.
void HEVCDecoder::IMPL::OpenLanes(TileCodec codec, std::size_t count) {
    if (!lanes.empty() && lanes.front()->codec != codec) {
        lanes.clear();
    }
    while (lanes.size() < count) {
        auto lane = std::make_unique<DecoderLane>();
        lane->Open(codec);
        lanes.push_back(std::move(lane));
    }
}

// Tiles are independent pictures, so each lane decodes whole tiles with its own context; the calling
// thread is the first lane. A helper opens its lane on its own thread, so that the contexts are set up at
// once; lanes beyond the first are a speed-up only, and a helper whose context cannot be opened decodes
// nothing. The lanes opened are kept for the decoder's next picture.
void HEVCDecoder::IMPL::DecodeOnLanes(std::vector<TileBuffer> const& in,
                                      std::vector<std::uint64_t> const& budgets, TileConsumer const& consume,
                                      std::vector<TileResult>& results, std::size_t count) {
    TileQueue queue(in, budgets, consume, results);
    TileCodec const codec = lanes.front()->codec;
    while (lanes.size() < count) {
        lanes.push_back(std::make_unique<DecoderLane>());
    }
    std::vector<std::thread> helpers;
    try {
        for (std::size_t i = 1; i < count; ++i) {
            helpers.emplace_back([&queue, codec, lane = lanes[i].get()] {
                try {
                    if (!lane->context) {
                        lane->Open(codec);
                    }
                } catch (std::runtime_error const&) {
                    return;
                }
                queue.Drain(*lane);
            });
        }
    } catch (std::system_error const&) {
        // No thread to be had: the lanes already running and this one decode the rest.
    }
    queue.Drain(*lanes.front());
    for (std::thread& helper : helpers) {
        helper.join();
    }
    std::erase_if(lanes, [](std::unique_ptr<DecoderLane> const& lane) { return !lane->context; });
}

// Decodes every tile, then goes through them in tile order: their log lines, `reached`, and the first
// failure or the first tile that takes the picture beyond its limit.
void HEVCDecoder::IMPL::Decode(std::vector<TileBuffer> const& in, TileConsumer const& consume,
                               std::function<void(std::size_t index)> const& reached) {
    std::uint64_t declaredTotal = 0;
    std::vector<std::uint64_t> const budgets = TileBudgets(in, pixelLimit, declaredTotal);
    CheckImagePixels(declaredTotal, pixelLimit);
    // A lane per tile, as many as the budget has free cores: a picture decoded alone takes the machine, one
    // of a batch that already keeps every core busy decodes on its worker's thread only.
    CoreBudget::Claim const claim;
    CoreBudget::Loan const loan(in.empty() ? 0 : in.size() - 1);
    OpenLanes(CodecOf(in), 1);
    std::vector<TileResult> results(in.size());
    DecodeOnLanes(in, budgets, consume, results, 1 + loan.GetCount());
    // Messages and results come out in tile order, as if one context had decoded them one by one.
    std::uint64_t decoded = 0;
    for (std::size_t index = 0; index < results.size(); ++index) {
        for (std::string const& line : results[index].log) {
            Task::Log(line);
        }
        reached(index);
        if (results[index].failure) {
            std::rethrow_exception(results[index].failure);
        }
        decoded += results[index].pixels;
        CheckImagePixels(decoded, pixelLimit);
    }
}

HEVCDecoder::HEVCDecoder(std::uint64_t pixelLimit) : impl(std::make_unique<IMPL>()) {
    impl->pixelLimit = pixelLimit;
}

HEVCDecoder::~HEVCDecoder() = default;

void HEVCDecoder::Decode(std::vector<TileBuffer> const& in, std::vector<TileBuffer>& out) {
    impl->OpenLanes(CodecOf(in), 1);
    if (!out.empty()) {
        throw std::runtime_error("Cannot decode to non-empty vector");
    }
    std::vector<TileBuffer> decoded(in.size());
    impl->Decode(
        in, [&decoded](std::size_t index, TileView const& tile) { decoded[index] = PackTile(tile); },
        [&](std::size_t index) { out.push_back(std::move(decoded[index])); });
}

void HEVCDecoder::Decode(std::vector<TileBuffer> const& in, TileConsumer const& consume) {
    impl->OpenLanes(CodecOf(in), 1);
    impl->Decode(in, consume, [](std::size_t) {});
}

} // namespace HEIC
