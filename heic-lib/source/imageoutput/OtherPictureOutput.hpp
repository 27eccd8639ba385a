#pragma once

#include "HEIC/Path.hpp"

#include <functional>

namespace HEIC {

// The output of picture number `number` (2, 3, ...) of a file, beside the output of its first picture.
using OtherPictureOutput = std::function<Path(unsigned number)>;

} // namespace HEIC
