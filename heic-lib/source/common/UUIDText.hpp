#pragma once

#include <string>

namespace HEIC {

// A fresh random UUID in its 36-character lower-case text form.
std::string MakeUUIDText();

} // namespace HEIC
