#pragma once

#include <functional>

namespace HEIC {

class File;

// Picks the item of an opened HEIC file that is to be converted; 0 means none.
using ItemIDGetter = std::function<unsigned(File const&)>;

} // namespace HEIC
