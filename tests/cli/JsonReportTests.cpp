/*
 * Checks the JSON output at two levels: a JsonReport fed by hand with FileReports, and the whole
 * program run with --json on two corpus files. A report names its source by its index in the list
 * given to the constructor, and Finish writes the summary after the lines of the files. Lines
 * parses the text back, so stray output between the JSON lines makes a test fail.
 */
#include "JsonReport.hpp"
#include "ProcessRun.hpp"
#include "TestFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using FileReport = HEIC::Converter::FileReport;
using State = FileReport::State;
using nlohmann::json;

// Every line of the text as a JSON value; a line that does not parse fails the test.
std::vector<json> Lines(std::string const& text) {
    std::vector<json> lines;
    std::istringstream stream(text);
    // The newline that ends the text gives no extra empty line here, but a blank line in the
    // middle would reach json::parse and throw.
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(json::parse(line));
    }
    return lines;
}

TEST(JsonReport, EachEndedFileIsOneLineAndTheSummaryCountsThem) {
    std::ostringstream out;
    JsonReport report(out, {"/in/a.heic", "/in/b é.mov", "/in/c.heic", "/in/d.heic"});
    FileReport converted{0, State::Converting, 0.0, {}, {}, "a.heic - Converting HEIC file"};
    // A report still in the Converting state must print nothing; the same object is sent again
    // below once its file has ended.
    report.UpdateFile(converted);
    converted.state = State::Converted;
    converted.output = "/out/a.jpg";
    converted.otherOutputs = {"/out/a-2.jpg"};
    converted.notes = {"Depth map not kept"};
    report.UpdateFile(converted);
    report.UpdateFile({1, State::Failed, 0.0, {}, "Video transcoding failed", "b é.mov - Failed"});
    // Cancelled before it started: counted, no line of its own.
    report.UpdateFile({2, State::Cancelled, 0.0, {}, {}, {}});
    report.UpdateFile({3, State::Skipped, 0.0, {}, {}, {}});
    report.Finish(true);

    std::vector<json> const lines = Lines(out.str());
    // Files 0, 1 and 3 give a line each and the summary is the fourth. File 2 shows up only in the
    // counts.
    ASSERT_EQ(lines.size(), 4u) << out.str();
    EXPECT_EQ(lines[0]["source"], "/in/a.heic");
    EXPECT_EQ(lines[0]["state"], "converted");
    EXPECT_EQ(lines[0]["outputs"], json::array({"/out/a.jpg", "/out/a-2.jpg"}));
    EXPECT_EQ(lines[0]["notes"], json::array({"Depth map not kept"}));
    EXPECT_GE(lines[0]["seconds"].get<double>(), 0.0);
    EXPECT_EQ(lines[1]["source"], "/in/b é.mov");
    EXPECT_EQ(lines[1]["state"], "failed");
    EXPECT_EQ(lines[1]["reason"], "Video transcoding failed");
    // A file without results still has its outputs key, as an empty array, so a reader can loop
    // over it without a special case.
    EXPECT_EQ(lines[1]["outputs"], json::array());
    EXPECT_EQ(lines[2]["state"], "skipped");
    json const& summary = lines[3]["summary"];
    EXPECT_EQ(summary["files"], 4);
    EXPECT_EQ(summary["converted"], 1);
    EXPECT_EQ(summary["failed"], 1);
    EXPECT_EQ(summary["cancelled"], 1);
    EXPECT_EQ(summary["skipped"], 1);
    EXPECT_EQ(summary["batchCancelled"], true);
}

TEST(JsonReport, ANameThatIsNotUtf8StillGivesALine) {
    FileReport const failed{0, State::Failed, 0.0, {}, "Cannot open the video file", "x - Failed"};
    // The byte 0xff cannot occur in UTF-8, and the JSON library by default throws when it has to
    // write such a string. The line must still parse.
    json const line = json::parse(JsonReport::FileLine("/in/\xff.mov", failed, 0.5));
    EXPECT_EQ(line["state"], "failed");
    EXPECT_EQ(line["seconds"], 0.5);
}

TEST(Heicconv, JsonPrintsOnlyJsonLines) {
    std::vector<fs::path> const sources = {fs::path(HEIC_CORPUS_DIR) / "images/pug-64x64-thumbnails.heic",
                                           fs::path(HEIC_CORPUS_DIR) / "images/corrupted.heic"};
    for (fs::path const& source : sources) {
        if (!fs::exists(source)) {
            GTEST_SKIP() << "corpus not found at " << HEIC_CORPUS_DIR;
        }
    }
    TestFolder folder;
    fs::path const out = folder.MakeFolder("out");
    ProcessRun const run =
        ProcessRun::Run({sources[0].string(), sources[1].string(), "-o", out.string(), "--json"});
    // One failed file is enough for status 1, although the other one converts.
    EXPECT_EQ(run.exitStatus, 1);
    std::vector<json> const lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    // The files end in either order; each line names its source as heicconv took it, made absolute.
    auto const pug = std::find_if(lines.begin(), lines.end(), [](json const& line) {
        // The summary line has no source, so the key is tested before it is read.
        return line.contains("source") &&
               fs::path(line["source"].get<std::string>()).filename() == "pug-64x64-thumbnails.heic";
    });
    ASSERT_NE(pug, lines.end()) << run.out;
    EXPECT_EQ(fs::path((*pug)["source"].get<std::string>()), fs::weakly_canonical(sources[0]));
    EXPECT_EQ((*pug)["state"], "converted");
    EXPECT_EQ((*pug)["outputs"].size(), 3u);
    // Only the summary has a fixed place, after both files.
    EXPECT_EQ(lines[2]["summary"]["converted"], 1);
    EXPECT_EQ(lines[2]["summary"]["failed"], 1);
}

} // namespace
