#pragma once

#include <array>
#include <string>
#include <string_view>

namespace HEIC {

// The extensions of the files both front ends take into a batch, lower-cased: the photos and videos the
// engine converts and the JPEG and PNG pictures it copies with their metadata.
inline constexpr std::array<std::string_view, 9> CompatibleExtensions{"heic", "heif", "hif", "avif", "mov",
                                                                      "jpg",  "jpeg", "png", "mp4"};

// Whether extension (without its dot) is one of CompatibleExtensions, in any case.
bool IsCompatibleExtension(std::string const& extension);

} // namespace HEIC
