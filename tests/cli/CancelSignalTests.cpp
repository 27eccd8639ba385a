/*
 * Raises real signals in the test process and checks that a CancelSignal reports them through its
 * callback on another thread and gives back the handlers it replaced. The scopes matter: a signal
 * has to be raised while the object lives, and call counts and restored handlers are read after
 * its destructor.
 */
#include "CancelSignal.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <future>

namespace {

struct sigaction ActionFor(int number) {
    struct sigaction action {};
    // With a null new action this only reads the current one.
    sigaction(number, nullptr, &action);
    return action;
}

class CancelSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(CancelSignalTest, ASignalCancelsOnTheWatcherThreadOnce) {
    int const number = GetParam();
    std::promise<std::thread::id> cancelledOn;
    int calls = 0;
    {
        CancelSignal cancel([&](int received) {
            EXPECT_EQ(received, number);
            // A promise accepts one value and throws on the second, so a repeated call shows up in
            // the count instead.
            if (++calls == 1) {
                cancelledOn.set_value(std::this_thread::get_id());
            }
        });
        EXPECT_EQ(cancel.Received(), 0);
        ASSERT_EQ(raise(number), 0);
        // Blocks until the callback has run, so the checks below do not race with the watcher.
        std::thread::id const thread = cancelledOn.get_future().get();
        EXPECT_NE(thread, std::this_thread::get_id());
        EXPECT_EQ(cancel.Received(), number);
        // After the first signal the default action is back: a second one would end the program.
        EXPECT_EQ(ActionFor(number).sa_handler, SIG_DFL);
    }
    EXPECT_EQ(calls, 1);
}

INSTANTIATE_TEST_SUITE_P(InterruptAndTerminate, CancelSignalTest, ::testing::Values(SIGINT, SIGTERM));

extern "C" void IgnoreForTest(int) {}

TEST(CancelSignal, PutsThePreviousHandlersBackAndCallsNothingWithoutASignal) {
    // A handler of the test's own shows that the previous one comes back, not merely the default.
    struct sigaction own {};
    own.sa_handler = IgnoreForTest;
    sigemptyset(&own.sa_mask);
    struct sigaction before {};
    sigaction(SIGINT, &own, &before);
    bool called = false;
    {
        CancelSignal cancel([&](int) { called = true; });
        EXPECT_NE(ActionFor(SIGINT).sa_handler, IgnoreForTest);
    }
    EXPECT_FALSE(called);
    EXPECT_EQ(ActionFor(SIGINT).sa_handler, IgnoreForTest);
    sigaction(SIGINT, &before, nullptr);
}

TEST(CancelSignal, AllowsOnlyOneAtATime) {
    CancelSignal first([](int) {});
    EXPECT_THROW(CancelSignal([](int) {}), std::logic_error);
}

} // namespace
