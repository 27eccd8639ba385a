#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <array>
#include <cstdint>

// The float reference of a YUV to RGB conversion, computed from the decoded planes alone: chroma interpolated
// bilinearly from where the frame's chroma location puts it (edges repeated), the range undone and the
// matrix's luma weights applied (an unnamed matrix is BT.601's). Independent of the conversions under test.
namespace ColourReference {

// RGB of pixel (x, y) of a planar YUV frame of 8 to 16 bits, each channel in [0, 1].
std::array<double, 3> ReferenceRGB(AVFrame const& frame, int x, int y);

// A converted picture's agreement with the reference, in levels of its own depth: the mean error of each
// channel, the largest error and the PSNR over all three channels.
struct Agreement {
    double bias[3] = {};
    double largest = 0;
    double psnr = 0;
};

// Adds up the errors of RGB pixels (one row at a time) against the reference of the source; Result gives
// the agreement over everything added.
class AgreementSum {
public:
    AgreementSum(AVFrame const& source, double top) : source(source), top(top) {}
    // Row `row` of the picture: width pixels of `channels` channels (3 or 4, RGB first), 8 or 16 bits
    // (most significant byte first, as PNG stores them).
    void AddRow(std::uint8_t const* pixels, int row, int width, int channels, bool wide);
    Agreement Result() const;

private:
    AVFrame const& source;
    double top;
    double sums[3] = {};
    double squares = 0;
    double largest = 0;
    double count = 0;
};

} // namespace ColourReference
