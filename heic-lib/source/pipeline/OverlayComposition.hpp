#pragma once

// Composing an overlay ("iovl") item: a canvas of the fill colour with each layer laid on it at its
// offset, in order, through the layer's alpha plane where it has one; then the overlay's own crop and
// rotation. A fill colour that is not opaque gives the overlay an alpha plane: what the layers cover.

#include "pipeline/OverlayDescriptor.hpp"
#include "pipeline/PictureDecoding.hpp"

#include <array>
#include <cstdint>
#include <functional>

namespace HEIC {

class File;

// A canvas of width x height and the layout filled with an RGB colour (16 bits per channel), in the given
// range and matrix.
PictureCanvas FilledCanvas(std::uint32_t width, std::uint32_t height,
                           std::array<std::uint16_t, 4> const& fill, ColourRange range, ColourMatrix matrix,
                           SampleLayout layout = {});

// Lays layer onto the composed picture with its top-left corner at offset, through the layer's alpha
// plane and over the picture's coverage (its alpha plane, when it has one); what lies outside the canvas
// is left out. A layer whose chroma does not line up with the picture's turns the picture to 4:4:4 first.
void PlaceLayer(DecodedPicture& composed, DecodedPicture const& layer, OverlayDescriptor::Offset offset);

// A canvas of width x height and the layout with every sample of each plane at its value.
PictureCanvas UniformCanvas(std::uint32_t width, std::uint32_t height,
                            std::array<std::int64_t, 3> const& samples, SampleLayout layout);

// What an overlay is composed of: the picture of each layer, and the canvas they are laid on, made for the
// overlay's description from its first layer and the colour the overlay item declares.
struct OverlayParts {
    std::function<DecodedPicture(std::uint32_t layerID)> decodeLayer;
    std::function<DecodedPicture(OverlayDescriptor const& descriptor, DecodedPicture const& firstLayer,
                                 ImageInfo const& declared)>
        makeCanvas;
};

// Decodes every layer of the overlay item and composes them; throws, naming the item, when a layer is
// missing or cannot be decoded, and never returns a picture with a layer left out.
DecodedPicture ComposeOverlay(File const& file, std::uint32_t itemID, bool ignoreRotation);

// The same with the parts given: the layers' pictures and their canvas.
DecodedPicture ComposeOverlay(File const& file, std::uint32_t itemID, bool ignoreRotation,
                              OverlayParts const& parts);

} // namespace HEIC
