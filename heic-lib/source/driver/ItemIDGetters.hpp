#pragma once

#include "HEIC/ItemIDGetter.hpp"

namespace HEIC {

// The item the file names as its primary image.
unsigned PrimaryItemGetter(File const& file);

// The item of the first thumbnail reference ("thmb") that points to the primary image, or 0 when the
// file has no item references or no such thumbnail.
unsigned ThumbnailItemGetter(File const& file);

} // namespace HEIC
