/*
 * Routes exiv2's messages into the task log and hands its XMP toolkit a mutex that lives as long
 * as the process. Threads that arrive together wait in call_once until both are set.
 */
#include "exif/Exiv2Setup.hpp"

#include "HEIC/Task.hpp"

#include <exiv2/exiv2.hpp>

#include <mutex>
#include <string>

namespace HEIC {

namespace {

void LogExiv2Message(int, char const* message) {
    std::string text = message;
    // Trailing newlines go, inner ones stay.
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    Task::Log("exiv2: " + text);
}

void LockXmpToolkit(void* data, bool lock) {
    auto* const mutex = static_cast<std::mutex*>(data);
    lock ? mutex->lock() : mutex->unlock();
}

} // namespace

void PrepareExiv2() {
    static std::once_flag prepared;
    static std::mutex xmpToolkit;
    std::call_once(prepared, [] {
        Exiv2::LogMsg::setHandler(LogExiv2Message);
        Exiv2::XmpParser::initialize(LockXmpToolkit, &xmpToolkit);
    });
}

} // namespace HEIC
