#pragma once

#include "HEIC/BaseFile.hpp"
#include "HEIC/Path.hpp"

#include <memory>

namespace HEIC {

// The file model of a video. It never opens the file: whether the video is HEVC (and converted) or not
// (and copied) is decided when it is converted.
class VideoFile : public BaseFile {
public:
    explicit VideoFile(Path const& path);
    ~VideoFile() override;

private:
    struct IMPL;
    std::unique_ptr<IMPL> impl;
};

} // namespace HEIC
