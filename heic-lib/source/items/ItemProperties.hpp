#pragma once

// Reading an item's property list: the first property of a class, the colour it declares and its clean
// aperture.

#include "HEIC/ImageInfo.hpp"
#include "items/CropRectangle.hpp"

#include <ISOBMFF/Box.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace HEIC {

using PropertyList = std::vector<std::shared_ptr<ISOBMFF::Box>>;

template <typename T> std::shared_ptr<T> FirstProperty(PropertyList const& properties) {
    for (auto const& property : properties) {
        if (auto typed = std::dynamic_pointer_cast<T>(property)) {
            return typed;
        }
    }
    return nullptr;
}

// The range, matrix and transfer of the first "nclx" colour property; unspecified when there is none. An RGB
// matrix (0) says the coded planes hold green, blue and red.
void ReadDeclaredColour(PropertyList const& properties, ImageInfo& info);

// What an HEVC item's sequence parameter set (a NAL unit) states of the range and matrix that its colour
// property leaves unspecified; limited range where the stream states none, as HEVC infers it. Nothing changes
// when the unit cannot be read: the decoder's report then serves.
void ReadStatedColour(std::vector<std::uint8_t> const& sequenceParameterSet, ImageInfo& info);

// The matrix of a picture composed of decoded tiles: the one its item declares, unless that names none, or
// names RGB samples, which the decoder has turned into YUV of the tiles' own matrix.
ColourMatrix ComposedMatrix(ColourMatrix declared, ColourMatrix decoded);

// The clean aperture (`clap`) of a width x height image as whole pixels inside it, the way viewers crop
// it; the whole image when there is none or it is unusable.
CropRectangle ReadCleanAperture(PropertyList const& properties, std::uint32_t width, std::uint32_t height);

} // namespace HEIC
