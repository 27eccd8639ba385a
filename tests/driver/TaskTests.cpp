/*
 * Runs HEIC::Task through its life: starting, refusing to start, joining, restarting, being
 * destroyed while busy, and passing log messages to a handler. Promises and futures hold a task's
 * function at a known point, so most checks do not depend on timing. Values the function writes
 * without a lock or an atomic are read only after Join, which puts those writes before the checks.
 */
#include "HEIC/Task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Turns the outcome of Start into text that a test can compare. Only std::runtime_error is caught;
// an exception of another type leaves the helper and fails the test.
std::string StartFailure(HEIC::Task& task) {
    try {
        task.Start();
    } catch (std::runtime_error const& error) {
        return error.what();
    }
    return "no failure";
}

// Messages a handler received, with the thread each arrived on.
struct Inbox {
    std::mutex mutex;
    std::vector<std::string> messages;
    std::vector<std::thread::id> threads;

    // The returned function keeps a pointer to this inbox, so the inbox has to outlive each task
    // that holds the handler. Tests declare it before the task for that reason.
    std::function<void(std::string const&)> Handler() {
        return [this](std::string const& message) {
            std::lock_guard lock(mutex);
            messages.push_back(message);
            threads.push_back(std::this_thread::get_id());
        };
    }
};

TEST(TaskTests, RunsItsFunctionOnAThreadOfItsOwn) {
    std::thread::id ranOn;
    HEIC::Task task([&] { ranOn = std::this_thread::get_id(); });
    task.Start();
    task.Join();
    EXPECT_NE(ranOn, std::thread::id());
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(TaskTests, StartWithoutFunctionThrowsAndChangesNothing) {
    // The braces matter: with parentheses the line would declare a function instead of a task
    // holding an empty std::function.
    HEIC::Task task{std::function<void()>()};
    EXPECT_EQ(StartFailure(task), "No task function defined");
    // The same message again shows that the first refusal did not leave the task marked as
    // running.
    EXPECT_EQ(StartFailure(task), "No task function defined");
    task.Join();
}

TEST(TaskTests, SecondStartWhileRunningThrows) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // A shared_future can be copied into the lambda, which keeps the lambda copyable, as
    // std::function requires.
    HEIC::Task task([released] { released.wait(); });
    task.Start();
    EXPECT_EQ(StartFailure(task), "Task is already running");
    // Without this the function would wait forever, and Join with it.
    release.set_value();
    task.Join();
}

TEST(TaskTests, JoinAfterTheFunctionReturnedAndDestroyAfterwards) {
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::atomic<int> runs = 0;
    {
        HEIC::Task task([&] {
            ++runs;
            finished.set_value();
        });
        task.Start();
        done.wait();
        // The function has signalled its end, but its thread may still be winding down. The second
        // Join has to return with nothing left to wait for.
        task.Join();
        task.Join();
    }
    EXPECT_EQ(runs, 1);
}

// Ends with the thread that made it, a little after the task's function has returned.
struct SlowThreadExit {
    std::atomic<bool>* exited = nullptr;
    ~SlowThreadExit() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        *exited = true;
    }
};

TEST(TaskTests, JoinOnAFinishedTaskJoinsItsThread) {
    std::atomic<bool> threadExited = false;
    HEIC::Task task([&] {
        // A thread_local is destroyed when its thread exits, after the function has returned.
        // IsFinished can thus be true while the destructor still sleeps, and only a real join
        // guarantees that the flag is set.
        thread_local SlowThreadExit exit;
        exit.exited = &threadExited;
    });
    EXPECT_FALSE(task.IsFinished());
    task.Start();
    while (!task.IsFinished()) {
        std::this_thread::yield();
    }
    task.Join();
    EXPECT_TRUE(threadExited);
}

TEST(TaskTests, FinishedOnlyOnceTheFunctionHasReturned) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    HEIC::Task task([released] { released.wait(); });
    task.Start();
    EXPECT_FALSE(task.IsFinished());
    release.set_value();
    task.Join();
    EXPECT_TRUE(task.IsFinished());
}

TEST(TaskTests, AFinishedTaskStartsAgainWithoutAJoinInBetween) {
    std::atomic<int> runs = 0;
    HEIC::Task task([&] { ++runs; });
    task.Start();
    while (!task.IsFinished()) {
        std::this_thread::yield();
    }
    task.Start();
    task.Join();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(task.IsFinished());
}

TEST(TaskTests, DestroyingARunningTaskWaitsForItsFunction) {
    std::atomic<bool> finished = false;
    std::promise<void> started;
    {
        HEIC::Task task([&] {
            started.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished = true;
        });
        task.Start();
        // Ensures that the destructor at the end of the block meets a function already under way,
        // not one still to begin.
        started.get_future().wait();
    }
    EXPECT_TRUE(finished);
}

TEST(TaskTests, LogReachesTheHandlerOfTheCallingThreadsTask) {
    Inbox inbox;
    std::thread::id taskThread;
    HEIC::Task task([&] {
        taskThread = std::this_thread::get_id();
        HEIC::Task::Log("from the task");
    });
    task.SetMessageHandler(inbox.Handler());
    task.Start();
    task.Join();
    ASSERT_EQ(inbox.messages, std::vector<std::string>{"from the task"});
    EXPECT_EQ(inbox.threads.front(), taskThread);
}

TEST(TaskTests, LogOutsideAnyTaskOrWithoutHandlerGoesNowhere) {
    Inbox inbox;
    HEIC::Task listening([] { HEIC::Task::Log("own message"); });
    listening.SetMessageHandler(inbox.Handler());
    HEIC::Task silent([] { HEIC::Task::Log("from a task without handler"); });

    // The handler is already set on a task here, so a message sent to the wrong task would show up
    // in the inbox.
    HEIC::Task::Log("from the main thread");
    silent.Start();
    silent.Join();
    listening.Start();
    listening.Join();

    EXPECT_EQ(inbox.messages, std::vector<std::string>{"own message"});
}

TEST(TaskTests, SetMessageHandlerReplacesTheHandler) {
    Inbox first;
    Inbox second;
    HEIC::Task task([] { HEIC::Task::Log("message"); });
    task.SetMessageHandler(first.Handler());
    task.SetMessageHandler(second.Handler());
    task.Start();
    task.Join();
    EXPECT_TRUE(first.messages.empty());
    EXPECT_EQ(second.messages, std::vector<std::string>{"message"});
}

} // namespace
