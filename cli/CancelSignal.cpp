#include "CancelSignal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace {

constexpr std::array<int, 2> cancelSignals{SIGINT, SIGTERM};
// Written by the destructor to wake the watcher for good; no signal has the number 0.
constexpr unsigned char stopWatching = 0;

// The handler can reach only global state. -1 while no instance exists.
int signalPipe[2] = {-1, -1};
std::array<struct sigaction, cancelSignals.size()> previousActions;

extern "C" void OnCancelSignal(int number) {
    // write() is async-signal-safe; errno is kept for the code the signal interrupted. A full pipe
    // drops the byte, which is fine: one byte is enough to cancel.
    int const savedErrno = errno;
    unsigned char const byte = static_cast<unsigned char>(number);
    [[maybe_unused]] ssize_t const written = write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void OpenPipe() {
    if (signalPipe[0] != -1) {
        throw std::logic_error("Only one CancelSignal may exist at a time");
    }
    if (pipe2(signalPipe, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "Cannot create the signal pipe");
    }
    // The handler must never block, even with the pipe full.
    fcntl(signalPipe[1], F_SETFL, fcntl(signalPipe[1], F_GETFL) | O_NONBLOCK);
}

void ClosePipe() {
    close(signalPipe[0]);
    close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void InstallHandlers() {
    struct sigaction action {};
    action.sa_handler = OnCancelSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls of other threads resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < cancelSignals.size(); ++i) {
        sigaction(cancelSignals[i], &action, &previousActions[i]);
    }
}

void RestoreDefaultActions() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int const number : cancelSignals) {
        sigaction(number, &action, nullptr);
    }
}

void RestorePreviousHandlers() {
    for (std::size_t i = 0; i < cancelSignals.size(); ++i) {
        sigaction(cancelSignals[i], &previousActions[i], nullptr);
    }
}

} // namespace

CancelSignal::CancelSignal(std::function<void(int)> onCancel) : onCancel(std::move(onCancel)) {
    OpenPipe();
    InstallHandlers();
    watcher = std::thread([this] { Watch(); });
}

CancelSignal::~CancelSignal() {
    unsigned char const byte = stopWatching;
    // Blocking for a moment is fine here; the watcher is reading.
    fcntl(signalPipe[1], F_SETFL, fcntl(signalPipe[1], F_GETFL) & ~O_NONBLOCK);
    while (write(signalPipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
    watcher.join();
    RestorePreviousHandlers();
    ClosePipe();
}

void CancelSignal::Watch() {
    for (;;) {
        unsigned char byte = stopWatching;
        ssize_t const got = read(signalPipe[0], &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || byte == stopWatching) {
            return;
        }
        if (received.exchange(byte) == 0) {
            RestoreDefaultActions();
            onCancel(byte);
        }
    }
}
