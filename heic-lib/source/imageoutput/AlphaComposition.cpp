/*
 * Rewrites the pixels of an 8-bit RGBA frame where they lie, either undoing premultiplication or
 * blending with white, through one shared walker that hands each pixel's channels over by
 * reference.
 */
#include "imageoutput/AlphaComposition.hpp"

#include <algorithm>
#include <cstdint>

namespace HEIC {

namespace {

// Runs change(red, green, blue, alpha) over every pixel of an RGBA frame.
template <typename Change> void ForEachPixel(AVFrame& rgba, Change change) {
    for (int y = 0; y < rgba.height; ++y) {
        std::uint8_t* pixel = rgba.data[0] + static_cast<std::ptrdiff_t>(y) * rgba.linesize[0];
        for (int x = 0; x < rgba.width; ++x, pixel += 4) {
            change(pixel[0], pixel[1], pixel[2], pixel[3]);
        }
    }
}

} // namespace

void Unpremultiply(AVFrame& rgba) {
    ForEachPixel(rgba, [](std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue, std::uint8_t alpha) {
        for (std::uint8_t* channel : {&red, &green, &blue}) {
            // Half of alpha is added to round to nearest: 64 at alpha 128 gives 16384 / 128 = 128.
            // A colour above its alpha would pass 255, so the result is capped before narrowing.
            unsigned const value = alpha == 0 ? 0 : (*channel * 255u + alpha / 2u) / alpha;
            *channel = static_cast<std::uint8_t>(std::min(value, 255u));
        }
    });
}

void ComposeOverWhite(AVFrame& rgba) {
    ForEachPixel(rgba, [](std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue, std::uint8_t& alpha) {
        for (std::uint8_t* channel : {&red, &green, &blue}) {
            *channel = static_cast<std::uint8_t>((*channel * alpha + 255u * (255u - alpha) + 127u) / 255u);
        }
        // Set last, since the blend of all three channels reads the old alpha.
        alpha = 255;
    });
}

} // namespace HEIC
