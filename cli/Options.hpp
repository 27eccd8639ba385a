#pragma once

#include "HEIC/Converter.hpp"

#include <cstdint>
#include <string>
#include <vector>

// What one run of heicconv was asked to do, as read from its command line.
struct Options {
    enum class Mode { Convert, Info, Thumbnail, Version };

    Mode mode = Mode::Convert;
    // Files and folders to convert (Convert), or the one file to look into (Info, Thumbnail).
    std::vector<std::string> inputs;
    std::string destination;
    // Thumbnail: the square it is fitted into, and the exact file to write instead of a name in destination.
    std::uint32_t thumbnailSide = 96;
    std::string thumbnailOutput;
    HEIC::Converter::ConversionParams params;
    bool createDestination = false;
    bool dryRun = false;
    bool quiet = false;
    // FFmpeg's own warnings and errors about the files, which only a user looking into a failure wants;
    // with --version, the FFmpeg libraries the program runs with.
    bool verbose = false;
    // One JSON object per line for each file and the batch, instead of the lines for people.
    bool json = false;
};
