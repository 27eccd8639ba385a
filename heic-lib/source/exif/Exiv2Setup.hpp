#pragma once

namespace HEIC {

// Sets exiv2 up once for the process before its first use: its messages go to the task log instead of
// standard error, and its XMP toolkit gets the lock it needs before threads use it.
void PrepareExiv2();

} // namespace HEIC
