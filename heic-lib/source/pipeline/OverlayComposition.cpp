#include "pipeline/OverlayComposition.hpp"

#include "HEIC/File.hpp"
#include "HEIC/Task.hpp"
#include "ffmpeg/FFmpegUtilities.hpp"
#include "items/ItemProperties.hpp"
#include "items/ItemReferences.hpp"
#include "items/ItemTypes.hpp"
#include "pipeline/FullChroma.hpp"
#include "pipeline/PictureLimits.hpp"
#include "pipeline/TileNormalization.hpp"

extern "C" {
#include <libavutil/csp.h>
}

#include <algorithm>
#include <cmath>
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
// (16 or 0 for luma, 128 for chroma, at 8 bits). On an opaque canvas this is over * a + under * (1 - a) for
// straight colour and over + (under - zero) * (1 - a) for premultiplied colour.
struct SampleBlend {
    bool premultiplied;
    I64 zero;
    I64 largest;

    I64 operator()(I64 over, I64 under, I64 alpha, I64 coverage) const {
        I64 const layerWeight = alpha * 255;
        I64 const canvasWeight = coverage * (255 - alpha);
        if (layerWeight + canvasWeight == 0) {
            return under;
        }
        I64 const weightedLayer = (premultiplied ? (over - zero) * 255 + zero * alpha : over * alpha) * 255;
        I64 const value = (weightedLayer + under * canvasWeight + (layerWeight + canvasWeight) / 2) /
                          (layerWeight + canvasWeight);
        return std::clamp<I64>(value, 0, largest);
    }

    static unsigned char Coverage(I64 alpha, I64 coverage) {
        return static_cast<unsigned char>((alpha * 255 + coverage * (255 - alpha) + 127) / 255);
    }
};

unsigned char AlphaSample(std::uint16_t value) {
    return static_cast<unsigned char>((value * 255u + 32767u) / 65535u);
}

// One plane of a canvas, its samples read and written at the canvas's depth.
struct CanvasPlane {
    unsigned char* bytes;
    I64 stride;
    bool wide;

    I64 operator()(I64 x, I64 y) const {
        unsigned char const* sample = bytes + y * stride + (wide ? 2 * x : x);
        return wide ? sample[0] | sample[1] << 8 : sample[0];
    }
    void Set(I64 x, I64 y, I64 value) const {
        unsigned char* sample = bytes + y * stride + (wide ? 2 * x : x);
        sample[0] = static_cast<unsigned char>(value & 0xFF);
        if (wide) {
            sample[1] = static_cast<unsigned char>(value >> 8);
        }
    }
};

CanvasPlane PlaneOf(PictureCanvas const& canvas, int plane) {
    unsigned char* const planes[3] = {canvas.planeY, canvas.planeU, canvas.planeV};
    return {planes[plane], plane == 0 ? canvas.lumaStride : canvas.chromaStride, canvas.layout.bitDepth > 8};
}

// A sample of one depth at another: shifted up, or rounded down.
I64 AtDepth(I64 value, int from, int to) {
    return to >= from ? value << (to - from) : (value + (I64{1} << (from - to - 1))) >> (from - to);
}

// Fills each plane of the canvas with its sample value.
void FillPlanes(PictureCanvas& canvas, std::array<I64, 3> const& samples) {
    for (int plane = 0; plane < 3; ++plane) {
        CanvasPlane const target = PlaneOf(canvas, plane);
        std::uint32_t const rows = plane == 0 ? canvas.rows : canvas.ChromaRows();
        I64 const width = target.stride / (target.wide ? 2 : 1);
        for (std::uint32_t y = 0; y < rows; ++y) {
            for (I64 x = 0; x < width; ++x) {
                target.Set(x, y, samples[plane]);
            }
        }
    }
}

// The fill colour (16 bits per channel) as Y, U and V samples of the range, matrix and depth, computed from
// the matrix's luma weights without an intermediate 8-bit picture. An unnamed matrix is BT.601's.
std::array<I64, 3> FillSamples(std::array<std::uint16_t, 4> const& fill, ColourRange range,
                               ColourMatrix matrix, int depth) {
    AVColorSpace const space = matrix == ColourMatrix::Unspecified ? AVCOL_SPC_SMPTE170M : ToFFmpeg(matrix);
    AVLumaCoefficients const* weights = av_csp_luma_coeffs_from_avcsp(space);
    if (!weights) {
        weights = av_csp_luma_coeffs_from_avcsp(AVCOL_SPC_SMPTE170M);
    }
    double const kr = av_q2d(weights->cr), kb = av_q2d(weights->cb), kg = 1.0 - kr - kb;
    double const r = fill[0] / 65535.0, g = fill[1] / 65535.0, b = fill[2] / 65535.0;
    double const luma = kr * r + kg * g + kb * b;
    double const u = (b - luma) / (2.0 * (1.0 - kb)), v = (r - luma) / (2.0 * (1.0 - kr));
    double const scale = static_cast<double>(1 << (depth - 8));
    bool const full = range == ColourRange::Full;
    double const largest = static_cast<double>((1 << depth) - 1);
    auto const sample = [&](double value) {
        return static_cast<I64>(std::clamp(std::round(value), 0.0, largest));
    };
    return {sample(full ? luma * largest : (16.0 + 219.0 * luma) * scale),
            sample(full ? 128.0 * scale + u * largest : (128.0 + 224.0 * u) * scale),
            sample(full ? 128.0 * scale + v * largest : (128.0 + 224.0 * v) * scale)};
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

DecodedPicture DecodeLayer(OverlayParts const& parts, std::uint32_t layerID) {
    try {
        return parts.decodeLayer(layerID);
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

// A canvas described as a decoded tile: its size, layout and colour.
ImageInfo InfoOf(PictureCanvas const& canvas) {
    ImageInfo info;
    info.width = canvas.width;
    info.height = canvas.height;
    info.colourRange = canvas.colourRange;
    info.colourMatrix = canvas.colourMatrix;
    info.bitDepth = canvas.layout.bitDepth;
    info.chromaShiftX = canvas.layout.chromaShiftX;
    info.chromaShiftY = canvas.layout.chromaShiftY;
    info.chromaSitingX = canvas.chromaSitingX;
    info.chromaSitingY = canvas.chromaSitingY;
    info.monochrome = canvas.monochrome;
    info.renderedFromHdr = canvas.renderedFromHdr;
    info.hdrHeadroom = canvas.hdrHeadroom;
    info.hdrLowestLight = canvas.hdrLowestLight;
    info.size = PackedSize(info);
    return info;
}

// The canvas cropped and turned by geometry, placed as the one tile of a grid.
PictureCanvas TransformCanvas(PictureCanvas const& canvas, ImageGeometry const& geometry) {
    TileView view;
    view.info = InfoOf(canvas);
    view.planes[0] = canvas.planeY;
    view.planes[1] = canvas.planeU;
    view.planes[2] = canvas.planeV;
    view.strides[0] = canvas.lumaStride;
    view.strides[1] = canvas.chromaStride;
    view.strides[2] = canvas.chromaStride;
    TileGrid const grid = CheckGrid(geometry, view.info, 1);
    PictureCanvas transformed = AllocateGridCanvas(geometry, view.info);
    PlaceTile(transformed, geometry, grid, 0, view);
    return transformed;
}

// The overlay item's own crop, rotation and mirroring, applied to the composed canvas (and its coverage) as
// to a picture of one tile.
void Transform(File const& file, std::uint32_t itemID, bool ignoreRotation, DecodedPicture& picture) {
    PictureCanvas const& canvas = picture.colour;
    picture.geometry = GetImageGeometry(file, itemID, 1, InfoOf(canvas), ignoreRotation);
    CropRectangle const& crop = picture.geometry.crop;
    if (picture.geometry.angle % 4 == 0 && !picture.geometry.mirror && crop.x == 0 && crop.y == 0 &&
        crop.width == canvas.width && crop.height == canvas.height) {
        return;
    }
    picture.colour = TransformCanvas(canvas, picture.geometry);
    if (picture.alpha) {
        picture.alpha = TransformCanvas(*picture.alpha, picture.geometry);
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

// The canvas of the overlay's fill colour, in the colour the overlay declares, else its first layer's; a
// layer rendered from HDR has colour of its own, which the canvas takes, and its HDR too.
DecodedPicture FillCanvas(OverlayDescriptor const& descriptor, DecodedPicture const& firstLayer,
                          ImageInfo const& declared) {
    PictureCanvas const& layer = firstLayer.colour;
    bool const ownColour = !layer.renderedFromHdr;
    ColourRange const range = ownColour && declared.colourRange != ColourRange::Unspecified
                                  ? declared.colourRange
                                  : layer.colourRange;
    ColourMatrix const matrix =
        ownColour ? ComposedMatrix(declared.colourMatrix, layer.colourMatrix) : layer.colourMatrix;
    DecodedPicture canvas;
    canvas.colour =
        FilledCanvas(descriptor.width, descriptor.height, descriptor.fill, range, matrix, layer.layout);
    canvas.colour.chromaSitingX = layer.chromaSitingX;
    canvas.colour.chromaSitingY = layer.chromaSitingY;
    canvas.alpha = FillCoverage(descriptor.width, descriptor.height, descriptor.fill[3]);
    return canvas;
}

bool Subsampled(PictureCanvas const& canvas) {
    return canvas.layout.chromaShiftX != 0 || canvas.layout.chromaShiftY != 0;
}

// Whether the layer's chroma grid lies on the canvas's at this offset: the same subsampling, and along a
// subsampled side the same siting and an offset of whole chroma blocks.
bool ChromaLinesUp(PictureCanvas const& canvas, PictureCanvas const& layer,
                   OverlayDescriptor::Offset offset) {
    auto const side = [](unsigned shift, unsigned layerShift, int siting, int layerSiting, I64 at) {
        return shift == layerShift && (shift == 0 || (siting == layerSiting && at % (I64{1} << shift) == 0));
    };
    return side(canvas.layout.chromaShiftX, layer.layout.chromaShiftX, canvas.chromaSitingX,
                layer.chromaSitingX, offset.x) &&
           side(canvas.layout.chromaShiftY, layer.layout.chromaShiftY, canvas.chromaSitingY,
                layer.chromaSitingY, offset.y);
}

} // namespace

PictureCanvas UniformCanvas(std::uint32_t width, std::uint32_t height,
                            std::array<std::int64_t, 3> const& samples, SampleLayout layout) {
    PictureCanvas canvas = AllocateCanvas(width, height, layout);
    FillPlanes(canvas, samples);
    return canvas;
}

PictureCanvas FilledCanvas(std::uint32_t width, std::uint32_t height,
                           std::array<std::uint16_t, 4> const& fill, ColourRange range, ColourMatrix matrix,
                           SampleLayout layout) {
    PictureCanvas canvas =
        UniformCanvas(width, height, FillSamples(fill, range, matrix, layout.bitDepth), layout);
    canvas.colourRange = range;
    canvas.colourMatrix = matrix;
    return canvas;
}

void PlaceLayer(DecodedPicture& composed, DecodedPicture const& layer, OverlayDescriptor::Offset offset) {
    PictureCanvas& canvas = composed.colour;
    // A layer whose chroma grid falls between the canvas's (an odd offset, another siting or subsampling)
    // is laid at 4:4:4, each chroma sample on its own pixel; layers that line up keep the canvas's layout.
    std::optional<PictureCanvas> fullLayer;
    if (!ChromaLinesUp(canvas, layer.colour, offset)) {
        if (Subsampled(canvas)) {
            canvas = WithFullChroma(canvas);
        }
        if (Subsampled(layer.colour)) {
            fullLayer = WithFullChroma(layer.colour);
        }
    }
    PictureCanvas const& colour = fullLayer ? *fullLayer : layer.colour;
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
    int const depth = canvas.layout.bitDepth, layerDepth = colour.layout.bitDepth;
    I64 const largest = (I64{1} << depth) - 1;
    SampleBlend const lumaBlend{layer.premultiplied,
                                colour.colourRange == ColourRange::Full ? 0 : 16 << (depth - 8), largest};
    SampleBlend const chromaBlend{layer.premultiplied, I64{128} << (depth - 8), largest};
    // Each canvas chroma sample takes the layer's chroma at the pixel of its block's top-left corner, and
    // that pixel's coverage before the layer changes it.
    I64 const across = I64{1} << canvas.layout.chromaShiftX, down = I64{1} << canvas.layout.chromaShiftY;
    for (int plane = 1; plane < 3; ++plane) {
        CanvasPlane const target = PlaneOf(canvas, plane), source = PlaneOf(colour, plane);
        for (I64 y = (top + down - 1) / down * down; y < bottom; y += down) {
            I64 const sourceY = y - offset.y;
            for (I64 x = (left + across - 1) / across * across; x < right; x += across) {
                I64 const sourceX = x - offset.x;
                I64 const over = AtDepth(
                    source(sourceX >> colour.layout.chromaShiftX, sourceY >> colour.layout.chromaShiftY),
                    layerDepth, depth);
                I64 const under = target(x / across, y / down);
                target.Set(x / across, y / down,
                           chromaBlend(over, under, alphaAt(sourceX, sourceY), coverageAt(x, y)));
            }
        }
    }
    CanvasPlane const target = PlaneOf(canvas, 0), source = PlaneOf(colour, 0);
    for (I64 y = top; y < bottom; ++y) {
        I64 const sourceY = y - offset.y;
        for (I64 x = left; x < right; ++x) {
            I64 const sourceX = x - offset.x;
            I64 const alpha = alphaAt(sourceX, sourceY);
            I64 const below = coverageAt(x, y);
            target.Set(
                x, y,
                lumaBlend(AtDepth(source(sourceX, sourceY), layerDepth, depth), target(x, y), alpha, below));
            if (coverage) {
                coverage[y * coverageStride + x] = SampleBlend::Coverage(alpha, below);
            }
        }
    }
}

DecodedPicture ComposeOverlay(File const& file, std::uint32_t itemID, bool ignoreRotation) {
    OverlayParts const parts{[&file](std::uint32_t layerID) { return DecodeCodedItem(file, layerID, false); },
                             FillCanvas};
    return ComposeOverlay(file, itemID, ignoreRotation, parts);
}

DecodedPicture ComposeOverlay(File const& file, std::uint32_t itemID, bool ignoreRotation,
                              OverlayParts const& parts) {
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
            found = decodedLayers.emplace(layers[index], DecodeLayer(parts, layers[index])).first;
        }
        DecodedPicture const& layer = found->second;
        decodedPixels += std::uint64_t{layer.colour.width} * layer.colour.height;
        CheckImagePixels(decodedPixels);
        if (index == 0) {
            composed = parts.makeCanvas(descriptor, layer, declared);
            composed.colour.renderedFromHdr = layer.colour.renderedFromHdr;
            composed.colour.hdrHeadroom = layer.colour.hdrHeadroom;
            composed.colour.hdrLowestLight = layer.colour.hdrLowestLight;
        }
        composed.colour.hdrLowestLight =
            LowestOf(composed.colour.hdrLowestLight, layer.colour.hdrLowestLight);
        PlaceLayer(composed, layer, descriptor.offsets[index]);
        if (lastReferences.at(layers[index]) == index) {
            decodedLayers.erase(found);
        }
    }
    Transform(file, itemID, ignoreRotation, composed);
    return composed;
}

} // namespace HEIC
