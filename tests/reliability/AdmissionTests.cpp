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
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t declaredSide = 64;

// A clip of one picture of codedSide x codedSide pixels through encoder, whose sample entry (of type
// entryType) declares 64 x 64: the container's size, which the demuxer reports, says nothing of the
// sequence parameter set's or the sequence header's.
struct ClipCase {
    char const* name;
    char const* encoder;
    char const* entryType;
    int codedSide;
};

void PrintTo(ClipCase const& clip, std::ostream* out) {
    *out << clip.name;
}

bool WriteClipDeclaringLess(fs::path const& path, ClipCase const& clip) {
    fs::path const coded = path.string() + ".coded.mp4";
    std::string const side = std::to_string(clip.codedSide);
    std::string const command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + side + "x" + side +
                                ":rate=30 -frames:v 1 -c:v " + clip.encoder + " '" + coded.string() +
                                "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        return false;
    }
    std::ifstream input(coded, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    std::string_view const view(bytes.data(), bytes.size());
    std::size_t const entry = view.find(clip.entryType, view.find("stsd"));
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

class CodedSizeAdmission : public testing::TestWithParam<ClipCase> {
protected:
    void SetUp() override {
        if (!Tools::HasTool("ffmpeg")) {
            GTEST_SKIP() << "ffmpeg is not installed: no clip of a huge coded picture";
        }
        folder = fs::temp_directory_path() / ("AdmissionTests-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "out");
        source = folder / "small.mp4";
        if (!WriteClipDeclaringLess(source, GetParam())) {
            GTEST_SKIP() << "ffmpeg cannot write " << GetParam().encoder;
        }
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
    fs::path source;
};

TEST_P(CodedSizeAdmission, TheProbeTakesTheCodedSizeOverTheContainers) {
    int const side = GetParam().codedSide;
    HEIC::VideoProbe const probe = HEIC::ProbeVideo(source.string());
    EXPECT_EQ(probe.size.width, declaredSide);
    EXPECT_EQ(probe.size.height, declaredSide);
    EXPECT_EQ(probe.codedSize.width, side);
    EXPECT_EQ(probe.codedSize.height, side);
    ASSERT_EQ(probe.tracks.size(), 1u);
    EXPECT_EQ(probe.tracks.front().codedSize.width, side);
}

// At the container's size the clip would be estimated at a few hundred MiB and decoded at its coded size;
// at that size it fits no share of a budget of a tenth of its estimate and fails before anything is
// decoded.
TEST_P(CodedSizeAdmission, AVideoWhoseCodedPictureFitsNoShareIsRefusedAtThatSize) {
    int const side = GetParam().codedSide;
    HEIC::VideoShape const coded{{side, side}, {side, side}};
    std::uint64_t const needed = HEIC::EstimateVideoPeak(coded, HEIC::VideoThreads::ForShare(1));
    HEIC::Converter::IMPL impl;
    impl.processorThreads = 4;
    impl.videoMemoryBudget = needed / 10;
    HEIC::Converter::ConversionParams params;
    params.videoFormat = HEIC::Converter::ConversionParams::mov;
    params.videoQuality = 70;
    std::string failure;
    try {
        impl.Convert({HEIC::Path(source.string())}, (folder / "out").string(), params, {}, true);
    } catch (std::runtime_error const& error) {
        failure = error.what();
    }
    EXPECT_EQ(failure, "Failed to convert small.mp4: The video needs about " + std::to_string(needed >> 20) +
                           " MiB; " + std::to_string((needed / 10) >> 20) + " MiB are available");
    EXPECT_TRUE(fs::is_empty(folder / "out"));
}

INSTANTIATE_TEST_SUITE_P(
    AdmissionTests, CodedSizeAdmission,
    testing::Values(ClipCase{"HEVC", "libx265 -preset ultrafast -tag:v hvc1", "hvc1", 8192},
                    ClipCase{"AV1", "libaom-av1 -cpu-used 8 -usage realtime", "av01", 2048}));

} // namespace
