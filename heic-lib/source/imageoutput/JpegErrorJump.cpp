/*
 * Takes libjpeg's standard error manager and overrides its exit and message hooks.
 */
#include "imageoutput/JpegErrorJump.hpp"

namespace HEIC {

namespace {

[[noreturn]] void JumpBack(j_common_ptr info) {
    // The cast holds only while manager stays the first member of JpegErrorJump.
    std::longjmp(reinterpret_cast<JpegErrorJump*>(info->err)->jump, 1);
}

void Silence(j_common_ptr, int) {}

void Silence(j_common_ptr) {}

} // namespace

jpeg_error_mgr* JumpOnJpegError(JpegErrorJump& errors) {
    jpeg_error_mgr* const manager = jpeg_std_error(&errors.manager);
    manager->error_exit = JumpBack;
    manager->emit_message = Silence;
    manager->output_message = Silence;
    return manager;
}

} // namespace HEIC
