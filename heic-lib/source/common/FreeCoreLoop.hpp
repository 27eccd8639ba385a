#pragma once

#include "common/CoreBudget.hpp"

#include <cstddef>
#include <functional>

namespace HEIC {

// The calling thread's core and up to wanted - 1 more that nobody holds, for work split into independent
// pieces. The cores are held for the loop's lifetime, so that the caller can size its pieces by them first.
class FreeCoreLoop {
public:
    explicit FreeCoreLoop(std::size_t wanted);
    FreeCoreLoop(FreeCoreLoop const&) = delete;
    FreeCoreLoop& operator=(FreeCoreLoop const&) = delete;

    // The threads Run uses: the calling one and those lent.
    std::size_t GetThreads() const { return 1 + cores.GetCount(); }

    // Runs task(0) .. task(count - 1), each once, on the threads. After a task throws no further task
    // starts; the failure of the lowest index is rethrown once every thread has ended.
    void Run(std::size_t count, std::function<void(std::size_t index)> const& task) const;

private:
    CoreBudget::Claim const core;
    CoreBudget::Loan const cores;
};

} // namespace HEIC
