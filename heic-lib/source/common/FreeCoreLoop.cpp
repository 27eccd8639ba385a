/*
 * Shares one atomic counter of indexes between the calling thread and its helpers, so a thread
 * that finishes early takes the next piece. Exceptions are stored by index and rethrown only after
 * the joins, since the helpers use this function's locals.
 */
#include "common/FreeCoreLoop.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace HEIC {

// The claim is made before the loan, so the caller already counts as busy; the test keeps wanted 0
// from wrapping.
FreeCoreLoop::FreeCoreLoop(std::size_t wanted) : cores(wanted > 1 ? wanted - 1 : 0) {}

void FreeCoreLoop::Run(std::size_t count, std::function<void(std::size_t index)> const& task) const {
    std::atomic<std::size_t> next = 0;
    std::atomic<bool> failed = false;
    std::vector<std::exception_ptr> failures(count);
    auto const drain = [&] {
        for (std::size_t index = next++; index < count && !failed; index = next++) {
            try {
                task(index);
            } catch (...) {
                failures[index] = std::current_exception();
                failed = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    try {
        // Starts at 1 because the caller drains too: 4 threads and 3 tasks start 2 helpers.
        for (std::size_t i = 1; i < std::min(GetThreads(), count); ++i) {
            helpers.emplace_back(drain);
        }
    } catch (std::system_error const&) {
        // No thread to be had: the ones running and this one do the rest.
    }
    drain();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    for (std::exception_ptr const& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

} // namespace HEIC
