#pragma once

#include "common/ByteSink.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace HEIC {

// One zlib stream deflated a band at a time on the cores nobody holds, as pigz does it: every band is
// deflated on its own, primed with the last 32 KiB of the band before as its dictionary and ended on a byte
// boundary (the last one ends the stream), so that the bands' deflate data in order, behind one header and
// before the Adler-32 of them all, make the stream. The stream costs about what one deflate of it costs, a
// few bytes more per band. A few bands are in flight at a time, and their buffers are kept for the next ones.
class ParallelDeflate {
public:
    // At the zlib level and strategy given, on up to wanted threads (the calling one among them). The sink
    // gets the stream a band at a time, in order, on the calling thread.
    ParallelDeflate(int level, int strategy, std::size_t wanted, ByteSink sink);
    ~ParallelDeflate();
    ParallelDeflate(ParallelDeflate const&) = delete;
    ParallelDeflate& operator=(ParallelDeflate const&) = delete;

    // The threads that deflate: the calling one and those lent.
    std::size_t GetThreads() const;

    // The buffer of the next band, bytes long, for the caller to fill before AddBand.
    std::span<std::uint8_t> NextBand(std::size_t bytes);

    // Deflates the band NextBand gave; the last one ends the stream, and AddBand returns once all of it has
    // reached the sink. False once the sink has failed (it gets nothing more); throws std::runtime_error
    // when zlib fails.
    bool AddBand(bool last);

private:
    struct IMPL;
    std::unique_ptr<IMPL> impl;
};

} // namespace HEIC
