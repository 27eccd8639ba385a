#pragma once

#include <cstddef>
#include <mutex>

namespace HEIC {

// The processor threads of the machine, shared by the batch's worker tasks and the tile decoders of their
// pictures, so that the two levels of parallelism together never run more threads than there are.
// A thread doing conversion work holds one core through a Claim; a picture's decoder borrows the cores
// nobody holds for extra decoder contexts and gives them back when its tiles are done.
class CoreBudget {
public:
    // Marks the calling thread as busy for the claim's lifetime. A claim on a thread that already holds
    // one (a worker task decoding its picture) takes nothing more.
    class Claim {
    public:
        Claim();
        Claim(Claim const&) = delete;
        Claim& operator=(Claim const&) = delete;
        ~Claim();

    private:
        bool counted;
    };

    // Up to wanted cores that nobody holds, without waiting; give each back with Return.
    class Loan {
    public:
        explicit Loan(std::size_t wanted);
        Loan(Loan const&) = delete;
        Loan& operator=(Loan const&) = delete;
        ~Loan();
        std::size_t GetCount() const { return count; }

    private:
        std::size_t count;
    };

    explicit CoreBudget(unsigned hardwareThreads);
    static CoreBudget& Shared();

    // The processor threads this process may run on: those its CPU affinity allows (taskset or a
    // container may leave it fewer than the machine has), at least 1.
    static unsigned UsableThreads();

    void Hold();
    std::size_t Borrow(std::size_t wanted);
    void Return(std::size_t count);

private:
    std::mutex mutex;
    std::size_t capacity;
    std::size_t busy = 0;
};

} // namespace HEIC
