/*
 * Builds HEIF files with different mixes of alpha plane, auxiliary picture and movie box, converts
 * each one and compares the notes of its final report with an exact list. SetUp codes one colour
 * and one grey picture, and the test assembles them as its NotesCase says. The reports arrive
 * through a callback that keeps those of files that have ended.
 */
#include "CodedHEIFBuilder.hpp"
#include "HEVCTestStreams.hpp"

#include "HEIC/Converter.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace PipelineTests;
using HEIC::Converter;
using ImageFormat = Converter::ConversionParams::ImageFormat;

struct NotesCase {
    char const* name;
    ImageFormat format;
    bool alpha;
    // The type URN of a further auxiliary picture, or null to add none.
    char const* auxiliaryType;
    // The whole list expected, in order; an empty one means that the report must say nothing.
    std::vector<std::string> notes;
    // A movie box after the items, as a burst or an animated AVIF holds.
    bool sequence = false;
};

// Makes a failure print the case's name instead of the raw bytes of the struct.
void PrintTo(NotesCase const& c, std::ostream* stream) {
    *stream << c.name;
}

class FileNotes : public testing::TestWithParam<NotesCase> {
protected:
    void SetUp() override {
        av_log_set_level(AV_LOG_QUIET);
        colour = EncodeSyntheticPicture({AV_PIX_FMT_YUV420P, 64, 48, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG});
        plane = EncodeSyntheticPicture({AV_PIX_FMT_GRAY8, 64, 48, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG});
        if (!colour || !plane) {
            GTEST_SKIP() << "libx265 cannot encode the test pictures";
        }
        // Set after the skip above, so an empty path tells TearDown that no folder was made.
        folder = fs::temp_directory_path() / ("FileNotesTests-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        if (!folder.empty()) {
            fs::remove_all(folder);
        }
    }

    std::optional<HEIC::TileBuffer> colour, plane;
    fs::path folder;
};

// What the output cannot hold is said once, in the file's report at its end: a JPEG has no alpha, neither
// output keeps a depth map, a portrait matte or a picture sequence.
TEST_P(FileNotes, TheFilesReportSaysWhatTheOutputLeftOut) {
    NotesCase const& c = GetParam();
    CodedHEIFBuilder builder;
    std::uint16_t const picture = builder.AddCoded(*colour);
    if (c.alpha) {
        // An "auxl" reference runs from the auxiliary picture to its master. This URN marks the
        // grey plane as alpha.
        builder.AddReference("auxl", builder.AddCoded(*plane, {MakeAUXC("urn:mpeg:hevc:2015:auxid:1")}),
                             {picture});
    }
    if (c.auxiliaryType != nullptr) {
        builder.AddReference("auxl", builder.AddCoded(*plane, {MakeAUXC(c.auxiliaryType)}), {picture});
    }
    Bytes bytes = builder.Build();
    if (c.sequence) {
        // The smallest possible box: a size of 8, the type "moov" and no content. Appending it at
        // the end leaves the offsets of the items before it as they are.
        bytes.insert(bytes.end(), {0, 0, 0, 8, 'm', 'o', 'o', 'v'});
    }
    TemporaryFile const input(bytes);
    Converter::ConversionParams params;
    params.imageFormat = static_cast<std::int32_t>(c.format);
    params.videoFormat = Converter::ConversionParams::none;
    Converter converter;
    std::mutex mutex;
    std::vector<Converter::FileReport> ended;
    // The lock guards the list in case reports come from more than one thread. Reports on files
    // still in progress are passed over.
    converter.SetFileCallback([&](Converter::FileReport const& report) {
        std::lock_guard lock(mutex);
        if (report.HasEnded()) {
            ended.push_back(report);
        }
    });
    converter.Convert({HEIC::Path(input.Path())}, HEIC::Path(folder.string()), params, true);
    // One ended report is required, which also makes the calls to front below valid.
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended.front().state, Converter::FileReport::State::Converted);
    EXPECT_EQ(ended.front().notes, c.notes);
}

std::string const composed = "JPEG keeps no alpha: the picture is composed over white";

// Notes are compared as a list, so the matte's note must come before the one on composing. Alpha
// going to PNG expects no note, since PNG can hold it.
INSTANTIATE_TEST_SUITE_P(
    Outputs, FileNotes,
    testing::Values(
        NotesCase{"PlainJpeg", ImageFormat::JPEG, false, nullptr, {}},
        NotesCase{"AlphaToJpeg", ImageFormat::JPEG, true, nullptr, {composed}},
        NotesCase{"AlphaToPng", ImageFormat::PNG, true, nullptr, {}},
        NotesCase{
            "DepthToPng", ImageFormat::PNG, false, "urn:mpeg:hevc:2015:auxid:2", {"Depth map not kept"}},
        NotesCase{"AlphaAndMatteToJpeg",
                  ImageFormat::JPEG,
                  true,
                  "urn:com:apple:photo:2018:aux:portraiteffectsmatte",
                  {"Portrait matte not kept", composed}},
        NotesCase{"SequenceToPng",
                  ImageFormat::PNG,
                  false,
                  nullptr,
                  {"The picture sequence (animation or burst) is left out: its still picture is converted"},
                  true}),
    [](testing::TestParamInfo<NotesCase> const& info) { return std::string(info.param.name); });

} // namespace
