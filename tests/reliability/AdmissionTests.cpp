// A video is admitted by the memory its stream will really take: a small container size in front of a huge
// coded picture does not get it in.
#include "driver/ConverterIMPL.hpp"
#include "driver/VideoMemoryModel.hpp"
#include "transcode/VideoProbe.hpp"

#include "../ToolOutput.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int codedSide = 8192;
constexpr std::uint16_t declaredSide = 64;

// One 8192 x 8192 HEVC picture whose sample entry declares 64 x 64: the container's size, which the
// demuxer reports, says nothing of the sequence parameter set's.
bool WriteClipDeclaringLess(fs::path const& path) {
    fs::path const coded = path.string() + ".coded.mov";
    std::string const command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(codedSide) + "x" +
        std::to_string(codedSide) +
        ":rate=30 -frames:v 1 -c:v libx265 -preset ultrafast -x265-params log-level=error "
        "-tag:v hvc1 '" +
        coded.string() + "'";
    if (std::system(command.c_str()) != 0) {
        return false;
    }
    std::ifstream input(coded, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    std::string_view const view(bytes.data(), bytes.size());
    std::size_t const entry = view.find("hvc1", view.find("stsd"));
    if (entry == std::string_view::npos) {
        return false;
    }
    // Type, 6 reserved bytes, the data reference index and 16 bytes of pre-defined fields come first.
    std::size_t const sizeField = entry + 4 + 24;
    for (std::size_t const field : {sizeField, sizeField + 2}) {
        bytes[field] = static_cast<char>(declaredSide >> 8);
        bytes[field + 1] = static_cast<char>(declaredSide & 0xFF);
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return true;
}

class AdmissionTests : public testing::Test {
protected:
    void SetUp() override {
        if (!Tools::HasTool("ffmpeg")) {
            GTEST_SKIP() << "ffmpeg is not installed: no clip of a huge coded picture";
        }
        folder = fs::temp_directory_path() / ("AdmissionTests-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "out");
        source = folder / "small.mov";
        ASSERT_TRUE(WriteClipDeclaringLess(source));
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
    fs::path source;
};

TEST_F(AdmissionTests, TheProbeTakesTheCodedSizeOverTheContainers) {
    HEIC::VideoProbe const probe = HEIC::ProbeVideo(source.string());
    EXPECT_EQ(probe.size.width, declaredSide);
    EXPECT_EQ(probe.size.height, declaredSide);
    EXPECT_EQ(probe.codedSize.width, codedSide);
    EXPECT_EQ(probe.codedSize.height, codedSide);
    ASSERT_EQ(probe.tracks.size(), 1u);
    EXPECT_EQ(probe.tracks.front().codedSize.width, codedSide);
}

// At the container's size the clip would be estimated at a few hundred MiB and decoded into gigabytes; at
// its coded size it fits no share of a 1 GiB budget and fails before anything is decoded.
TEST_F(AdmissionTests, AVideoWhoseCodedPictureFitsNoShareIsRefusedAtThatSize) {
    HEIC::Converter::IMPL impl;
    impl.processorThreads = 4;
    impl.videoMemoryBudget = std::uint64_t{1} << 30;
    HEIC::Converter::ConversionParams params;
    params.videoFormat = HEIC::Converter::ConversionParams::mov;
    params.videoQuality = 70;
    std::string failure;
    try {
        impl.Convert({HEIC::Path(source.string())}, (folder / "out").string(), params, {}, true);
    } catch (std::runtime_error const& error) {
        failure = error.what();
    }
    HEIC::VideoShape const coded{{codedSide, codedSide}, {codedSide, codedSide}};
    std::uint64_t const needed = HEIC::EstimateVideoPeak(coded, HEIC::VideoThreads::ForShare(1)) >> 20;
    EXPECT_EQ(failure, "Failed to convert small.mov: The video needs about " + std::to_string(needed) +
                           " MiB; 1024 MiB are available");
    EXPECT_TRUE(fs::is_empty(folder / "out"));
}

} // namespace
