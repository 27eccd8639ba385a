#pragma once

#include <atomic>
#include <functional>
#include <thread>

// Turns SIGINT and SIGTERM into a cancel of the running batch. A signal handler may do almost nothing
// safely, so it only writes the signal's number into a pipe; a watcher thread reads it and calls the
// cancel function there, on an ordinary thread. After the first signal the default action is back, so
// a second Ctrl-C ends the program at once. One instance at a time; the previous handlers come back
// when it is destroyed.
class CancelSignal {
public:
    explicit CancelSignal(std::function<void(int signal)> onCancel);
    CancelSignal(CancelSignal const&) = delete;
    CancelSignal& operator=(CancelSignal const&) = delete;
    ~CancelSignal();

    // The signal that cancelled, or 0.
    int Received() const { return received; }

private:
    void Watch();

    std::function<void(int)> onCancel;
    std::atomic<int> received{0};
    std::thread watcher;
};
