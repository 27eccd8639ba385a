/*
 * Passes the path to BaseFile and ties private state to its owner.
 */
#include "HEIC/VideoFile.hpp"

namespace HEIC {

struct VideoFile::IMPL {
    explicit IMPL(VideoFile& owner) : owner(owner) {}

    VideoFile& owner;
};

VideoFile::VideoFile(Path const& path) : BaseFile(path.GetPath()), impl(std::make_unique<IMPL>(*this)) {}

// Defaulted here, where IMPL is a complete type.
VideoFile::~VideoFile() = default;

} // namespace HEIC
