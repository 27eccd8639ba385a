#pragma once

#include "HEIC/Path.hpp"

#include <string>
#include <vector>

namespace HEIC {

// Writes destination as the movie in written with the movie-level metadata of source: its user data box
// (udta: the ©xyz, ©mak, ©mod and loci atoms that phones write) and its metadata box (meta: the
// QuickTime keys such as com.apple.quicktime.location.ISO6709 and content.identifier), which FFmpeg's
// muxers cannot write back as they were read. The movie header goes ahead of the media data, so that the
// file plays while it loads. The source's timed metadata and telemetry tracks that written lacks are
// carried over with their samples (see CarryDataTracks), and bytes after the source's last box (a
// camera's trailer) follow the new file's boxes. Returns the sample entry types of the tracks that could
// not be carried. Throws "The movie file is damaged" or "The movie header is damaged" for a file it cannot
// lay out, and "Cannot write the movie file" when writing fails.
std::vector<std::string> WriteMovieWithSourceMetadata(Path const& source, Path const& written,
                                                      Path const& destination);

} // namespace HEIC
