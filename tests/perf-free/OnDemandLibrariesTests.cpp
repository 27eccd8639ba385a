// libavformat and libavfilter are loaded by the first call into them, so that converting a photo, which
// needs neither, does not pay for them. Each test runs in a process of its own and links libheic only.

#include "HEIC/File.hpp"
#include "driver/ConverterIMPL.hpp"
#include "imageoutput/ImageConversion.hpp"
#include "transcode/VideoProbe.hpp"

extern "C" {
#include <libavfilter/version_major.h>
#include <libavformat/version_major.h>
#include <libavutil/macros.h>
}

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

fs::path const corpus = fs::path(HEIC_CORPUS_DIR);

// RTLD_NOLOAD makes dlopen return a handle only for a library already in the process, so asking
// does not load it. A handle obtained this way adds a reference, which dlclose gives back.
bool Loaded(char const* library) {
    void* const handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle) {
        dlclose(handle);
    }
    return handle != nullptr;
}

// The major version comes from the headers, so 60 would give "libavformat.so.60". A name that
// matches no library reads as not loaded.
bool FormatLoaded() {
    return Loaded("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR));
}

bool FilterLoaded() {
    return Loaded("libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR));
}

TEST(OnDemandLibrariesTests, APhotoConversionLoadsNeitherLibavformatNorLibavfilter) {
    fs::path const photo = corpus / "images" / "iphone8plus-portrait-arrow.heic";
    if (!fs::exists(photo)) {
        GTEST_SKIP() << photo << " is absent";
    }
    if (FormatLoaded() || FilterLoaded()) {
        GTEST_SKIP() << "another test of this process has loaded them (CTest runs each test on its own)";
    }
    fs::path const folder = fs::temp_directory_path() / ("on-demand-" + std::to_string(getpid()));
    fs::create_directories(folder);
    HEIC::Converter::IMPL converter;
    HEIC::Converter::ConversionParams params;
    params.imageFormat = static_cast<std::int32_t>(HEIC::Converter::ConversionParams::ImageFormat::JPEG);
    params.imageQuality = 90;
    HEIC::ConvertImage(converter, HEIC::Path(photo.string()), HEIC::Path((folder / "photo.jpg").string()),
                       [](HEIC::File const& file) { return file.GetPrimaryItemID(); }, params, {});
    // Shows that a picture was really written; a conversion that did nothing would load no library
    // either.
    EXPECT_TRUE(fs::file_size(folder / "photo.jpg") > 0);
    fs::remove_all(folder);
    EXPECT_FALSE(FormatLoaded());
    EXPECT_FALSE(FilterLoaded());
}

// The counterpart to the test above: it also proves that FormatLoaded can return true, without
// which the absence checked there would mean little.
TEST(OnDemandLibrariesTests, TheFirstVideoCallLoadsLibavformat) {
    fs::path const video = corpus / "videos" / "hevc-720p-rotate90.mov";
    if (!fs::exists(video)) {
        GTEST_SKIP() << video << " is absent";
    }
    // With the library already present, the last check would pass whatever the probe does.
    if (FormatLoaded()) {
        GTEST_SKIP() << "another test of this process has loaded it (CTest runs each test on its own)";
    }
    HEIC::VideoProbe const probe = HEIC::ProbeVideo(video.string());
    EXPECT_EQ(probe.decoderName, "hevc");
    EXPECT_TRUE(FormatLoaded());
}

} // namespace
