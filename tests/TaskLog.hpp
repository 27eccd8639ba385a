#pragma once

// The library prints nothing itself: what it notices goes to the log of the task it runs on. Tests read
// that log through a task of their own.

#include "HEIC/Task.hpp"

#include <functional>
#include <string>
#include <vector>

namespace TaskLog {

// Runs the function on a task of its own and returns what it told the task log, in order.
inline std::vector<std::string> LoggedBy(std::function<void()> const& function) {
    std::vector<std::string> messages;
    HEIC::Task task(function);
    task.SetMessageHandler([&messages](std::string const& message) { messages.push_back(message); });
    task.Start();
    task.Join();
    return messages;
}

} // namespace TaskLog
