/*
 * Turns image items into canvases, colour, alpha planes and gain maps alike, along one path:
 * ExtractCodedTiles gathers the compressed streams, a GridComposer is built for the number of
 * places they fill, and Compose decodes the streams and puts each tile where it belongs. Overlays
 * go to ComposeOverlay instead, and for gain maps that calls back into DecodeHdrGainMap for each
 * layer. Alpha is attached last, because it is laid out by the finished picture's geometry and
 * scaled to its canvas.
 */
#include "pipeline/PictureDecoding.hpp"

#include "common/SizeText.hpp"

#include "HEIC/File.hpp"
#include "HEIC/HEVCDecoder.hpp"
#include "HEIC/Task.hpp"
#include "ffmpeg/FFmpegUtilities.hpp"
#include "hdr/SdrStill.hpp"
#include "items/ItemReferences.hpp"
#include "items/ItemTypes.hpp"
#include "pipeline/AuxiliaryImages.hpp"
#include "pipeline/GridComposer.hpp"
#include "pipeline/OverlayComposition.hpp"
#include "pipeline/PictureLimits.hpp"
#include "pipeline/TileBitstream.hpp"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace HEIC {

namespace {

// The auxiliary types of an alpha plane: the HEVC one and the generic one.
std::vector<std::string> const alphaTypes = {"urn:mpeg:hevc:2015:auxid:1",
                                             "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha"};

// The coding an item's tiles are meant to have: its own type, or for a grid that of its first tile.
std::string CodedType(File const& file, std::uint32_t itemID) {
    // Used only to word the error when no tile gave a stream; a grid without references falls back
    // to its own type.
    std::vector<std::uint32_t> const tiles = ReferencedItems(file, itemID, "dimg");
    return file.GetItemType(itemID) == "grid" && !tiles.empty() ? file.GetItemType(tiles.front())
                                                                : file.GetItemType(itemID);
}

// Guarantees at least one stream to its callers. The logged count is of places, so a tile used
// twice counts twice, and the size is that of the first stream.
CodedTiles ExtractCodedTiles(File const& file, std::uint32_t itemID) {
    CodedTiles tiles = ExtractTiles(file, itemID);
    if (tiles.streams.empty()) {
        throw std::runtime_error(CodedType(file, itemID) == "av01" ? "No AV1 data" : "No HEVC data");
    }
    if (file.GetItemType(itemID) == "grid") {
        Task::Log("Grid is composed of " + std::to_string(tiles.placeCount) + " tiles of " +
                  SizeText(tiles.streams[0].first.width, tiles.streams[0].first.height) + " pixels");
    }
    return tiles;
}

using TileObserver = std::function<void(TileView const&)>;

// Each tile goes into the canvas, at every place that references it, on the lane that decoded it (which
// shows it to observe first).
PictureCanvas Compose(CodedTiles tiles, GridComposer& composer, TileObserver const& observe = {}) {
    {
        // The inner scope destroys the decoder and the coded streams before memory is trimmed.
        // Only the streams are moved out of tiles; its places must stay intact, as the callback
        // reads them from the decoding lanes. An observer must therefore do its own locking.
        HEVCDecoder decoder;
        std::vector<TileBuffer> const coded = std::move(tiles.streams);
        decoder.Decode(coded, [&composer, &tiles, &observe](std::size_t index, TileView const& tile) {
            if (observe) {
                observe(tile);
            }
            for (std::size_t const place : tiles.places[index]) {
                composer.Place(place, tile);
            }
        });
    }
    // The lanes' threads leave their frames' memory in malloc's arenas; handed back now, it is not held
    // while the picture is encoded.
    malloc_trim(0);
    composer.CheckGeometry();
    return composer.TakeCanvas();
}

// The plane scaled to width x height; a plane of that size already is kept as it is.
PictureCanvas FitPlane(PictureCanvas plane, std::uint32_t width, std::uint32_t height) {
    if (plane.width == width && plane.height == height) {
        return plane;
    }
    FramePointer source(av_frame_alloc());
    if (!source) {
        throw std::runtime_error("Cannot allocate an AV frame");
    }
    // The frame merely points at the plane's samples, so plane has to outlive the conversion. Full
    // range on both sides keeps 0 and 255 as the ends of the alpha scale.
    source->format = AV_PIX_FMT_GRAY8;
    source->width = static_cast<int>(plane.width);
    source->height = static_cast<int>(plane.height);
    source->color_range = AVCOL_RANGE_JPEG;
    source->data[0] = plane.planeY;
    source->linesize[0] = static_cast<int>(plane.lumaStride);
    FramePointer const scaled = ConvertFrame(source.get(), static_cast<int>(width), static_cast<int>(height),
                                             AV_PIX_FMT_GRAY8, AVCOL_RANGE_JPEG, AVCOL_SPC_UNSPECIFIED);
    if (!scaled) {
        throw std::runtime_error("Cannot scale the alpha plane to " + SizeText(width, height) + " pixels");
    }
    PictureCanvas fitted = AllocateCanvas(width, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Rows are copied one at a time because the two strides may differ; the signed offset
        // suits FFmpeg's linesize, which can be negative.
        std::memcpy(fitted.planeY + std::size_t{y} * fitted.lumaStride,
                    scaled->data[0] + static_cast<std::ptrdiff_t>(y) * scaled->linesize[0], width);
    }
    return fitted;
}

bool ReferencesItem(std::vector<std::uint32_t> const& references, std::uint32_t itemID) {
    return std::find(references.begin(), references.end(), itemID) != references.end();
}

// A canvas of the gain map codes that stand for no boost in any channel.
PictureCanvas NeutralGainCanvas(std::uint32_t width, std::uint32_t height, SampleLayout layout) {
    // Finds the code at which a linear scale from the smallest to the largest gain passes zero.
    // For instance, a range of -1 to 3 with a largest code of 4095 would give 4095 * 1 / 4 =
    // 1023.75, rounded to 1024.
    auto const neutral = static_cast<std::int64_t>(
        std::lround(stillGainCodeLargest * -stillGainCodeMin / (stillGainCodeMax - stillGainCodeMin)));
    PictureCanvas canvas = UniformCanvas(width, height, {neutral, neutral, neutral}, layout);
    canvas.colourRange = ColourRange::Full;
    return canvas;
}

// The overlay's layers' gain maps, each placed as the overlay places the layer, on a canvas where the
// picture shows as it is.
PictureCanvas ComposeGainMapOverlay(File const& file, std::uint32_t itemID, bool ignoreRotation,
                                    std::array<float, 3> const& offsets) {
    // Layers are decoded with ignoreRotation false whatever the caller passed, since that flag
    // concerns the overlay's own rotation and not the turn each layer brings along.
    OverlayParts const parts{
        [&](std::uint32_t layerID) {
            DecodedPicture layer;
            layer.colour = DecodeHdrGainMap(file, layerID, false, offsets);
            return layer;
        },
        [](OverlayDescriptor const& descriptor, DecodedPicture const& firstLayer, ImageInfo const&) {
            DecodedPicture canvas;
            canvas.colour = NeutralGainCanvas(descriptor.width, descriptor.height, firstLayer.colour.layout);
            return canvas;
        }};
    return ComposeOverlay(file, itemID, ignoreRotation, parts).colour;
}

} // namespace

// Works channel by channel, so the result may match neither input: {0.2, 0.5, 0.1} and {0.3, 0.4,
// 0.2} give {0.2, 0.4, 0.1}.
std::array<float, 3> LowestOf(std::array<float, 3> const& one, std::array<float, 3> const& other) {
    return {std::min(one[0], other[0]), std::min(one[1], other[1]), std::min(one[2], other[2])};
}

// References of a grid that are not coded items are dropped before the limits check. An item that
// is neither a grid nor coded yields an empty result, which ExtractCodedTiles turns into an
// exception.
CodedTiles ExtractTiles(File const& file, std::uint32_t itemID) {
    std::string const type = file.GetItemType(itemID);
    std::vector<std::uint32_t> tileIDs;
    if (type == "grid") {
        for (std::uint32_t reference : ReferencedItems(file, itemID, "dimg")) {
            if (IsCodedItemType(file.GetItemType(reference))) {
                tileIDs.push_back(reference);
            }
        }
    } else if (IsCodedItemType(type)) {
        tileIDs.push_back(itemID);
    }
    CheckPictureReferences(file, itemID, tileIDs);
    std::uint64_t capacity = tileStagingStep;
    CodedTiles tiles;
    // The stream each tile item gave, or nothing for an item that gives none.
    std::map<std::uint32_t, std::optional<std::size_t>> streamOf;
    // An item that gives no stream is remembered as such, so it is not tried again, and it takes
    // up no place. References 5, 7, 5 where 7 gives nothing leave one stream with places 0 and 1
    // and a placeCount of 2.
    for (std::uint32_t const tileID : tileIDs) {
        auto [entry, added] = streamOf.try_emplace(tileID);
        if (added) {
            if (std::optional<TileBuffer> stream = ExtractTileBitstream(file, tileID, capacity)) {
                entry->second = tiles.streams.size();
                tiles.streams.push_back(std::move(*stream));
                tiles.places.emplace_back();
            }
        }
        if (entry->second) {
            tiles.places[*entry->second].push_back(tiles.placeCount++);
        }
    }
    return tiles;
}

PictureCanvas DecodeAuxiliaryImage(File const& file, std::uint32_t auxiliaryID, ImageGeometry const& master) {
    CodedTiles tiles = ExtractCodedTiles(file, auxiliaryID);
    GridComposer composer(file, auxiliaryID, tiles.placeCount, master);
    return EightBitLuma(Compose(std::move(tiles), composer));
}

// Needs picture.colour and picture.geometry to be set already. Without an alpha item the picture
// is left untouched, including an alpha plane it already has from overlay composition; with one,
// that plane is replaced.
void AttachAlpha(File const& file, std::uint32_t itemID, DecodedPicture& picture) {
    std::uint32_t const alphaID = FindAuxiliaryImage(file, itemID, alphaTypes);
    if (alphaID == 0) {
        return;
    }
    Task::Log("Alpha plane is item " + std::to_string(alphaID));
    // Only runtime errors are rethrown with the item's number; others, such as a failed
    // allocation, pass through unchanged.
    try {
        picture.alpha = FitPlane(DecodeAuxiliaryImage(file, alphaID, picture.geometry), picture.colour.width,
                                 picture.colour.height);
    } catch (std::runtime_error const& error) {
        throw std::runtime_error("Alpha plane item " + std::to_string(alphaID) +
                                 " cannot be decoded: " + error.what());
    }
    picture.premultiplied = ReferencesItem(ReferencedItems(file, itemID, "prem"), alphaID);
}

// The composer takes placeCount before tiles is moved into Compose, and outlives that call so that
// its geometry can be handed on to AttachAlpha.
DecodedPicture DecodeCodedItem(File const& file, std::uint32_t itemID, bool ignoreRotation) {
    CodedTiles tiles = ExtractCodedTiles(file, itemID);
    GridComposer composer(file, itemID, tiles.placeCount, ignoreRotation);
    DecodedPicture picture;
    picture.colour = Compose(std::move(tiles), composer);
    picture.geometry = composer.GetGeometry();
    AttachAlpha(file, itemID, picture);
    return picture;
}

PictureCanvas DecodeHdrGainMap(File const& file, std::uint32_t itemID, bool ignoreRotation,
                               std::array<float, 3> const& offsets) {
    if (file.GetItemType(itemID) == "iovl") {
        return ComposeGainMapOverlay(file, itemID, ignoreRotation, offsets);
    }
    CodedTiles tiles = ExtractCodedTiles(file, itemID);
    // The request for a gain map travels with each stream, so it must be set before Compose hands
    // the streams to the decoder.
    for (TileBuffer& stream : tiles.streams) {
        stream.first.hdrGainMap = true;
        stream.first.hdrGainOffsets = offsets;
    }
    GridComposer composer(file, itemID, tiles.placeCount, ignoreRotation);
    std::mutex mutex;
    std::array<float, 3> lowest;
    // Starting from the largest float lets the first tile's values replace it in each channel. The
    // mutex is needed because tiles are observed on several decoding lanes.
    lowest.fill(std::numeric_limits<float>::max());
    PictureCanvas canvas = Compose(std::move(tiles), composer, [&mutex, &lowest](TileView const& tile) {
        std::lock_guard const lock(mutex);
        lowest = LowestOf(lowest, tile.info.hdrLowestLight);
    });
    // Read without the lock, as decoding has finished once Compose returns.
    canvas.hdrLowestLight = lowest;
    return canvas;
}

// Layers carry their own alpha into the composition; the alpha item looked up afterwards is the
// one belonging to the overlay itself.
DecodedPicture DecodeImageItem(File const& file, std::uint32_t itemID, bool ignoreRotation) {
    if (file.GetItemType(itemID) != "iovl") {
        return DecodeCodedItem(file, itemID, ignoreRotation);
    }
    DecodedPicture picture = ComposeOverlay(file, itemID, ignoreRotation);
    AttachAlpha(file, itemID, picture);
    return picture;
}

} // namespace HEIC
