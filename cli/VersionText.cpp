#include "VersionText.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

#include <sstream>

namespace {

std::string VersionOf(unsigned version) {
    return std::to_string(AV_VERSION_MAJOR(version)) + "." + std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version));
}

} // namespace

std::string LibraryVersionText() {
    // The libraries loaded at run time, which may be newer than the headers the program was built with.
    std::ostringstream text;
    text << "libavformat " << VersionOf(avformat_version()) << "\n"
         << "libavcodec " << VersionOf(avcodec_version()) << "\n"
         << "libavfilter " << VersionOf(avfilter_version()) << "\n"
         << "libswscale " << VersionOf(swscale_version()) << "\n"
         << "libavutil " << VersionOf(avutil_version());
    return text.str();
}
