#pragma once

#include <csetjmp>
#include <cstdio>

// jpeglib.h expects the standard C declarations before it.
#include <jpeglib.h>

namespace HEIC {

// libjpeg reports a failure by calling error_exit, which must not return: this one jumps back to the setjmp
// of jump, and libjpeg's messages go nowhere, since the library prints nothing. Whatever runs between the
// setjmp and the jump must be C objects only, so that the jump skips nothing that needs destroying.
struct JpegErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// The error manager for a libjpeg object's err, set up to jump back through errors.
jpeg_error_mgr* JumpOnJpegError(JpegErrorJump& errors);

} // namespace HEIC
