#pragma once

#include <functional>

// Runs work on the GUI thread from any thread: `sync` waits until it has run, `async` returns at once.
// Once the application object is gone nothing runs any more.
class MainQueue {
public:
    static void sync(std::function<void()> const& work);
    static void async(std::function<void()> work);
};
