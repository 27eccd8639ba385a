/*
 * Splits one video's share of processor threads into thread counts and rendering copies by integer
 * arithmetic, treating zero as one.
 */
#include "transcode/VideoThreads.hpp"

#include <algorithm>

namespace HEIC {

namespace {
constexpr unsigned mostDecoderThreads = 4;
constexpr unsigned shareForFourRenderingCopies = 12;
} // namespace

VideoThreads VideoThreads::ForShare(unsigned processorThreads) {
    unsigned const share = std::max(1u, processorThreads);
    // Rounds up, while the encoder's count rounds down: a share of 5 gives 2 and 7.
    unsigned const decoder = std::clamp((share + 3) / 4, 1u, mostDecoderThreads);
    return {share, static_cast<int>(decoder), static_cast<int>(std::max(1u, share * 3 / 2)),
            static_cast<int>(decoder), share >= shareForFourRenderingCopies ? 4 : 2};
}

} // namespace HEIC
