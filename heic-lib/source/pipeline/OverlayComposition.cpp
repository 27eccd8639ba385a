#include "pipeline/OverlayComposition.hpp"

#include "HEIC/File.hpp"
#include "HEIC/Task.hpp"
#include "ffmpeg/FFmpegUtilities.hpp"
#include "items/ItemProperties.hpp"
#include "items/ItemReferences.hpp"
#include "items/ItemTypes.hpp"
#include "pipeline/PictureLimits.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

namespace HEIC {

namespace {

using I64 = std::int64_t;

std::string ItemText(std::uint32_t itemID) {
    return "item " + std::to_string(itemID);
}

// How a layer's sample of one plane (alpha a) goes over the canvas's (coverage c, 255 on an opaque
// canvas): the layer's straight colour weighs a, the canvas's c * (1 - a), and the result covers
// a + c * (1 - a). Premultiplied colour already holds (straight - zero) * a above the plane's zero point
// (16 or 0 for luma, 128 for chroma). On an opaque canvas this is over * a + under * (1 - a) for straight
// colour and over + (under - zero) * (1 - a) for premultiplied colour.
struct SampleBlend {
    bool premultiplied;
    I64 zero;

    unsigned char operator()(I64 over, I64 under, I64 alpha, I64 coverage) const {
        I64 const layerWeight = alpha * 255;
        I64 const canvasWeight = coverage * (255 - alpha);
        if (layerWeight + canvasWeight == 0) {
            return static_cast<unsigned char>(under);
        }
        I64 const weightedLayer = (premultiplied ? (over - zero) * 255 + zero * alpha : over * alpha) * 255;
        I64 const value = (weightedLayer + under * canvasWeight + (layerWeight + canvasWeight) / 2) /
                          (layerWeight + canvasWeight);
        return static_cast<unsigned char>(std::clamp<I64>(value, 0, 255));
    }

    static unsigned char Coverage(I64 alpha, I64 coverage) {
        return static_cast<unsigned char>((alpha * 255 + coverage * (255 - alpha) + 127) / 255);
    }
};

unsigned char AlphaSample(std::uint16_t value) {
    return static_cast<unsigned char>((value * 255u + 32767u) / 65535u);
}

// The fill colour as Y, U and V samples: swscale converts a small RGB picture of it.
std::array<unsigned char, 3> FillSamples(std::array<std::uint16_t, 4> const& fill, ColourRange range,
                                         ColourMatrix matrix) {
    FramePointer rgb(av_frame_alloc());
    if (!rgb) {
        throw std::runtime_error("Cannot allocate an AV frame");
    }
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = 2;
    rgb->height = 2;
    rgb->color_range = AVCOL_RANGE_JPEG;
    rgb->colorspace = AVCOL_SPC_RGB;
    if (av_frame_get_buffer(rgb.get(), 0) < 0) {
        throw std::runtime_error("Cannot allocate an AV frame");
    }
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            for (int channel = 0; channel < 3; ++channel) {
                rgb->data[0][y * rgb->linesize[0] + 3 * x + channel] =
                    static_cast<std::uint8_t>(fill[channel] >> 8);
            }
        }
    }
    FramePointer const yuv =
        ConvertFrame(rgb.get(), 2, 2, AV_PIX_FMT_YUV420P, ToFFmpeg(range), ToFFmpeg(matrix));
    if (!yuv) {
        throw std::runtime_error("Cannot convert the overlay's fill colour");
    }
    return {yuv->data[0][0], yuv->data[1][0], yuv->data[2][0]};
}

// The part [begin, end) of a canvas side of `size` that a layer of `length` at `offset` covers.
std::pair<I64, I64> Covered(I64 offset, std::uint32_t length, std::uint32_t size) {
    return {std::max<I64>(0, offset), std::min<I64>(size, offset + length)};
}

void CheckLayerType(File const& file, std::uint32_t layerID) {
    std::string const type = file.GetItemType(layerID);
    if (type.empty()) {
        throw std::runtime_error("Overlay layer " + ItemText(layerID) + " is missing");
    }
    if (!IsCodedItemType(type) && type != "grid") {
        throw std::runtime_error("Overlay layer " + ItemText(layerID) + " of type `" + type +
                                 "` cannot be composed");
    }
}

// The layers are checked against the picture limits as the tiles of a grid are, before any is decoded.
void CheckDeclaredLayers(File const& file, std::uint32_t itemID, std::vector<std::uint32_t> const& layers) {
    for (std::uint32_t layerID : layers) {
        CheckLayerType(file, layerID);
    }
    CheckPictureReferences(file, itemID, layers);
}

// The index of the last reference to each layer, so that a layer referenced again is kept decoded until
// then and no longer.
std::map<std::uint32_t, std::size_t> LastReferences(std::vector<std::uint32_t> const& layers) {
    std::map<std::uint32_t, std::size_t> last;
    for (std::size_t index = 0; index < layers.size(); ++index) {
        last[layers[index]] = index;
    }
    return last;
}

DecodedPicture DecodeLayer(File const& file, std::uint32_t layerID) {
    try {
        return DecodeCodedItem(file, layerID, false);
    } catch (std::runtime_error const& error) {
        throw std::runtime_error("Overlay layer " + ItemText(layerID) +
                                 " cannot be decoded: " + error.what());
    }
}

OverlayDescriptor ReadDescriptor(File const& file, std::uint32_t itemID, std::size_t layerCount) {
    std::vector<std::uint8_t> data;
    file.GetItemData(itemID, data);
    try {
        OverlayDescriptor const descriptor = OverlayDescriptor::Read(data, layerCount);
        CheckImagePixels(std::uint64_t{descriptor.width} * descriptor.height);
        return descriptor;
    } catch (std::runtime_error const& error) {
        throw std::runtime_error("Overlay " + ItemText(itemID) + ": " + error.what());
    }
}

// The canvas cropped and turned by geometry, placed as the one tile of a grid.
PictureCanvas TransformCanvas(PictureCanvas const& canvas, ImageGeometry const& geometry,
                              ImageInfo const& info) {
    TileView view;
    view.info = info;
    view.info.size = std::uint64_t{canvas.width} * canvas.height * 3 / 2;
    view.planes[0] = canvas.planeY;
    view.planes[1] = canvas.planeU;
    view.planes[2] = canvas.planeV;
    view.strides[0] = canvas.lumaStride;
    view.strides[1] = canvas.chromaStride;
    view.strides[2] = canvas.chromaStride;
    TileGrid const grid = CheckGrid(geometry, info, 1);
    PictureCanvas transformed = AllocateGridCanvas(geometry, info);
    PlaceTile(transformed, geometry, grid, 0, view);
    return transformed;
}

// The overlay item's own crop, rotation and mirroring, applied to the composed canvas (and its coverage) as
// to a picture of one tile.
void Transform(File const& file, std::uint32_t itemID, bool ignoreRotation, DecodedPicture& picture) {
    PictureCanvas const& canvas = picture.colour;
    ImageInfo info;
    info.width = canvas.width;
    info.height = canvas.height;
    info.colourRange = canvas.colourRange;
    info.colourMatrix = canvas.colourMatrix;
    picture.geometry = GetImageGeometry(file, itemID, 1, info, ignoreRotation);
    CropRectangle const& crop = picture.geometry.crop;
    if (picture.geometry.angle % 4 == 0 && !picture.geometry.mirror && crop.x == 0 && crop.y == 0 &&
        crop.width == canvas.width && crop.height == canvas.height) {
        return;
    }
    picture.colour = TransformCanvas(canvas, picture.geometry, info);
    if (picture.alpha) {
        picture.alpha = TransformCanvas(*picture.alpha, picture.geometry, info);
    }
}

// Where the fill colour is not opaque the canvas keeps its coverage as an alpha plane.
std::optional<PictureCanvas> FillCoverage(std::uint32_t width, std::uint32_t height,
                                          std::uint16_t fillAlpha) {
    if (fillAlpha == 0xFFFF) {
        return std::nullopt;
    }
    PictureCanvas coverage = AllocateCanvas(width, height);
    std::size_t const lumaBytes = std::size_t{coverage.rows} * coverage.lumaStride;
    std::fill_n(coverage.planeY, lumaBytes, AlphaSample(fillAlpha));
    // The chroma planes are never read as alpha; they are set only so that no sample is left undefined.
    std::fill_n(coverage.planeU, std::size_t{coverage.rows} * coverage.chromaStride, 128);
    return coverage;
}

} // namespace

PictureCanvas FilledCanvas(std::uint32_t width, std::uint32_t height,
                           std::array<std::uint16_t, 4> const& fill, ColourRange range, ColourMatrix matrix) {
    PictureCanvas canvas = AllocateCanvas(width, height);
    canvas.colourRange = range;
    canvas.colourMatrix = matrix;
    std::array<unsigned char, 3> const samples = FillSamples(fill, range, matrix);
    std::fill_n(canvas.planeY, std::size_t{canvas.rows} * canvas.lumaStride, samples[0]);
    std::size_t const chromaBytes = std::size_t{canvas.rows} * canvas.chromaStride / 2;
    std::fill_n(canvas.planeU, chromaBytes, samples[1]);
    std::fill_n(canvas.planeV, chromaBytes, samples[2]);
    return canvas;
}

void PlaceLayer(DecodedPicture& composed, DecodedPicture const& layer, OverlayDescriptor::Offset offset) {
    PictureCanvas& canvas = composed.colour;
    PictureCanvas const& colour = layer.colour;
    auto const [left, right] = Covered(offset.x, colour.width, canvas.width);
    auto const [top, bottom] = Covered(offset.y, colour.height, canvas.height);
    auto const alphaAt = [&layer](I64 x, I64 y) -> I64 {
        return layer.alpha ? layer.alpha->planeY[y * layer.alpha->lumaStride + x] : 255;
    };
    unsigned char* const coverage = composed.alpha ? composed.alpha->planeY : nullptr;
    I64 const coverageStride = composed.alpha ? composed.alpha->lumaStride : 0;
    auto const coverageAt = [&](I64 x, I64 y) -> I64 {
        return coverage ? coverage[y * coverageStride + x] : 255;
    };
    SampleBlend const lumaBlend{layer.premultiplied, colour.colourRange == ColourRange::Full ? 0 : 16};
    SampleBlend const chromaBlend{layer.premultiplied, 128};
    // Each canvas chroma sample takes the layer's chroma at the pixel of its block's top-left corner, and
    // that pixel's coverage before the layer changes it.
    for (I64 y = (top + 1) / 2 * 2; y < bottom; y += 2) {
        I64 const sourceY = y - offset.y;
        I64 const targetRow = (y / 2) * canvas.chromaStride;
        I64 const sourceRow = (sourceY / 2) * colour.chromaStride;
        for (I64 x = (left + 1) / 2 * 2; x < right; x += 2) {
            I64 const sourceX = x - offset.x;
            I64 const alpha = alphaAt(sourceX, sourceY);
            I64 const below = coverageAt(x, y);
            unsigned char& u = canvas.planeU[targetRow + x / 2];
            unsigned char& v = canvas.planeV[targetRow + x / 2];
            u = chromaBlend(colour.planeU[sourceRow + sourceX / 2], u, alpha, below);
            v = chromaBlend(colour.planeV[sourceRow + sourceX / 2], v, alpha, below);
        }
    }
    for (I64 y = top; y < bottom; ++y) {
        I64 const sourceY = y - offset.y;
        unsigned char* target = canvas.planeY + y * canvas.lumaStride;
        unsigned char const* source = colour.planeY + sourceY * colour.lumaStride;
        for (I64 x = left; x < right; ++x) {
            I64 const sourceX = x - offset.x;
            I64 const alpha = alphaAt(sourceX, sourceY);
            I64 const below = coverageAt(x, y);
            target[x] = lumaBlend(source[sourceX], target[x], alpha, below);
            if (coverage) {
                coverage[y * coverageStride + x] = SampleBlend::Coverage(alpha, below);
            }
        }
    }
}

DecodedPicture ComposeOverlay(File const& file, std::uint32_t itemID, bool ignoreRotation) {
    std::vector<std::uint32_t> const layers = ReferencedItems(file, itemID, "dimg");
    if (layers.empty()) {
        throw std::runtime_error("Overlay " + ItemText(itemID) + " has no layers");
    }
    OverlayDescriptor const descriptor = ReadDescriptor(file, itemID, layers.size());
    CheckDeclaredLayers(file, itemID, layers);
    Task::Log("Overlay is composed of " + std::to_string(layers.size()) + " layers on a canvas of " +
              std::to_string(descriptor.width) + "x" + std::to_string(descriptor.height) + " pixels");
    ImageInfo declared;
    ReadDeclaredColour(file.GetItemProperties(itemID), declared);
    DecodedPicture composed;
    std::uint64_t decodedPixels = 0;
    std::map<std::uint32_t, std::size_t> const lastReferences = LastReferences(layers);
    // A layer referenced several times is decoded once and laid at each of its offsets in turn.
    std::map<std::uint32_t, DecodedPicture> decodedLayers;
    for (std::size_t index = 0; index < layers.size(); ++index) {
        auto found = decodedLayers.find(layers[index]);
        if (found == decodedLayers.end()) {
            found = decodedLayers.emplace(layers[index], DecodeLayer(file, layers[index])).first;
        }
        DecodedPicture const& layer = found->second;
        decodedPixels += std::uint64_t{layer.colour.width} * layer.colour.height;
        CheckImagePixels(decodedPixels);
        if (index == 0) {
            // The canvas takes the colour the overlay declares, else its first layer's.
            ColourRange const range = declared.colourRange != ColourRange::Unspecified
                                          ? declared.colourRange
                                          : layer.colour.colourRange;
            ColourMatrix const matrix = declared.colourMatrix != ColourMatrix::Unspecified
                                            ? declared.colourMatrix
                                            : layer.colour.colourMatrix;
            composed.colour =
                FilledCanvas(descriptor.width, descriptor.height, descriptor.fill, range, matrix);
            composed.alpha = FillCoverage(descriptor.width, descriptor.height, descriptor.fill[3]);
        }
        PlaceLayer(composed, layer, descriptor.offsets[index]);
        if (lastReferences.at(layers[index]) == index) {
            decodedLayers.erase(found);
        }
    }
    Transform(file, itemID, ignoreRotation, composed);
    return composed;
}

} // namespace HEIC
