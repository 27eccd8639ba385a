#pragma once

#include "HEIC/Converter.hpp"

#include <string>
#include <vector>

// What one run of heicconv was asked to do, as read from its command line.
struct Options {
    enum class Mode { Convert, Info, Thumbnail };

    Mode mode = Mode::Convert;
    // Files and folders to convert (Convert), or the one file to look into (Info, Thumbnail).
    std::vector<std::string> inputs;
    std::string destination;
    HEIC::Converter::ConversionParams params;
    bool createDestination = false;
    bool dryRun = false;
    bool quiet = false;
};
