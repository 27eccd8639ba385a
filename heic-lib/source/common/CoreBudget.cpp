/*
 * Counts busy threads against a fixed capacity under one mutex. A thread's first claim adds to the
 * count unconditionally, while a loan takes only what is left. Both use the one shared budget, and
 * their destructors give back what they took.
 */
#include "common/CoreBudget.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace HEIC {

namespace {
thread_local bool threadHoldsCore = false;
} // namespace

CoreBudget::CoreBudget(unsigned hardwareThreads) : capacity(std::max(1u, hardwareThreads)) {}

CoreBudget& CoreBudget::Shared() {
    static CoreBudget budget(UsableThreads());
    return budget;
}

unsigned CoreBudget::UsableThreads() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    }
    // hardware_concurrency may return 0 when the number is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

// A thread that works counts even when the budget is spent: it runs anyway, and only loans wait for it.
void CoreBudget::Hold() {
    std::lock_guard lock(mutex);
    ++busy;
}

std::size_t CoreBudget::Borrow(std::size_t wanted) {
    std::lock_guard lock(mutex);
    // Hold can push busy past capacity, so the comparison keeps the unsigned subtraction from
    // wrapping: with capacity 8 and 4 wanted, busy 6 grants 2 and busy 9 grants 0.
    std::size_t const granted = std::min(wanted, capacity > busy ? capacity - busy : 0);
    busy += granted;
    return granted;
}

void CoreBudget::Return(std::size_t count) {
    std::lock_guard lock(mutex);
    busy -= std::min(count, busy);
}

// Only the outermost claim on a thread counts, so it must outlive the nested ones and end on that
// thread.
CoreBudget::Claim::Claim() : counted(!threadHoldsCore) {
    if (counted) {
        Shared().Hold();
        threadHoldsCore = true;
    }
}

CoreBudget::Claim::~Claim() {
    if (counted) {
        threadHoldsCore = false;
        Shared().Return(1);
    }
}

CoreBudget::Loan::Loan(std::size_t wanted) : count(Shared().Borrow(wanted)) {}

CoreBudget::Loan::~Loan() {
    Shared().Return(count);
}

} // namespace HEIC
