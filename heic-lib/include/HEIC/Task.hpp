#pragma once

#include <functional>
#include <memory>
#include <string>

namespace HEIC {

// Runs one function once on a thread of its own. Code running on that thread can send text messages to
// a handler chosen by the task's owner through Task::Log. A task is started, later joined, then destroyed.
class Task {
public:
    explicit Task(std::function<void()> function);
    Task(Task const&) = delete;
    Task& operator=(Task const&) = delete;
    virtual ~Task();

    // Throws "No task function defined" for an empty function and "Task is already running" while an
    // earlier start has not finished; a thread that cannot be created leaves as std::system_error. A task
    // whose function has returned may be started again.
    void Start();
    // Waits for the function to return when it is still running, then joins the thread, so that its stack
    // and handle are released; after the first Join of a started task, further calls return at once.
    void Join();
    // True once the started function has returned: Join then only waits for the thread's own exit.
    bool IsFinished() const;
    void SetMessageHandler(std::function<void(std::string const&)> handler);

    // Hands the message to the handler of the task the calling thread runs; does nothing elsewhere.
    static void Log(std::string const& message);

private:
    struct IMPL;
    void Run();
    // Throws when Start may not start the task now; the caller holds the task's mutex.
    void CheckStartable() const;
    std::unique_ptr<IMPL> impl;
};

} // namespace HEIC
