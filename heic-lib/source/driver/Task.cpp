#include "HEIC/Task.hpp"

#include <mutex>
#include <stdexcept>
#include <thread>

namespace HEIC {

namespace {
thread_local Task* currentTask = nullptr;
} // namespace

struct Task::IMPL {
    // Guards the two flags and the message handler.
    mutable std::mutex mutex;
    // Set by Start, cleared once the function has returned.
    bool running = false;
    // Set by Run once the function has returned.
    bool finished = false;
    // Joinable from Start until a Join (or the destructor) has waited for it.
    std::thread thread;
    std::function<void()> function;
    std::function<void(std::string const&)> messageHandler;
    // Serialises joins, so that two threads joining at once do not both join the same thread.
    std::mutex joinMutex;
};

Task::Task(std::function<void()> function) : impl(std::make_unique<IMPL>()) {
    impl->function = std::move(function);
}

Task::~Task() {
    std::lock_guard joinLock(impl->joinMutex);
    if (impl->thread.joinable()) {
        impl->thread.join();
    }
}

void Task::Start() {
    {
        std::lock_guard lock(impl->mutex);
        CheckStartable();
    }
    // A task started again after its function returned still holds the ended thread: joined first, under
    // the join lock like every join.
    std::lock_guard joinLock(impl->joinMutex);
    std::lock_guard lock(impl->mutex);
    CheckStartable();
    if (impl->thread.joinable()) {
        impl->thread.join();
    }
    impl->running = true;
    impl->finished = false;
    // The handle is stored before the mutex is released, so a Join that sees the task running always
    // finds a thread to wait for. When no thread can be created, running stays set: the task is spent.
    impl->thread = std::thread(&Task::Run, this);
}

void Task::CheckStartable() const {
    if (!impl->function) {
        throw std::runtime_error("No task function defined");
    }
    if (impl->running) {
        throw std::runtime_error("Task is already running");
    }
}

void Task::Join() {
    std::lock_guard joinLock(impl->joinMutex);
    bool started = false;
    {
        std::lock_guard lock(impl->mutex);
        started = impl->running || impl->finished;
    }
    if (started && impl->thread.joinable()) {
        impl->thread.join();
    }
}

bool Task::IsFinished() const {
    std::lock_guard lock(impl->mutex);
    return impl->finished;
}

void Task::SetMessageHandler(std::function<void(std::string const&)> handler) {
    std::lock_guard lock(impl->mutex);
    impl->messageHandler.swap(handler);
}

void Task::Log(std::string const& message) {
    Task* task = currentTask;
    if (task == nullptr) {
        return;
    }
    std::lock_guard lock(task->impl->mutex);
    if (task->impl->messageHandler) {
        task->impl->messageHandler(message);
    }
}

void Task::Run() {
    currentTask = this;
    impl->function();
    currentTask = nullptr;
    std::lock_guard lock(impl->mutex);
    impl->running = false;
    impl->finished = true;
}

} // namespace HEIC
