/*
 * Runs the parser over the files of a corpus directory and checks broad facts only: which
 * top-level boxes exist, or how parsing fails. ParseFile gives each file a fresh Parser, so no
 * state passes from one file to the next. The two name sets divide the images folder: the first
 * test leaves those names out, and the next two tests walk them. Without the corpus directory the
 * fixture skips its tests.
 */
#include <ISOBMFF/BinaryFileStream.hpp>
#include <ISOBMFF/File.hpp>
#include <ISOBMFF/Parser.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>

using namespace ISOBMFF;
namespace fs = std::filesystem;

namespace {
const fs::path corpus = HEIC_CORPUS_DIR;

std::vector<fs::path> FilesIn(const std::string& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus / folder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    // directory_iterator gives no defined order, so sorting keeps the sequence of checks the same
    // on every run.
    std::sort(files.begin(), files.end());
    return files;
}

std::shared_ptr<File> ParseFile(const fs::path& path, bool skipMediaData) {
    Parser parser;
    // The option has to be set before Parse to affect this file.
    if (skipMediaData) {
        parser.SetOption(Parser::ParseOptions::SkipMediaDataPayload);
    }
    BinaryFileStream stream(path.string());
    parser.Parse(stream);
    return parser.GetParsedFile();
}

// Names are compared exactly, case included, with the file name alone, so renaming a corpus file
// means changing it here too.
const std::set<std::string> damaged = {"corrupted.heic", "truncated.heic", "empty.heic"};
const std::set<std::string> disguised = {"jpeg-with-exif-orientation6-named.HEIC", "png-named.heic"};

class CorpusParse : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(corpus)) {
            GTEST_SKIP() << "no corpus at " << corpus;
        }
    }
};
} // namespace

TEST_F(CorpusParse, EveryImageParsesWithoutItsMediaData) {
    for (const auto& path : FilesIn("images")) {
        const auto name = path.filename().string();
        if (damaged.count(name) != 0 || disguised.count(name) != 0) {
            continue;
        }
        SCOPED_TRACE(name);
        std::shared_ptr<File> file;
        ASSERT_NO_THROW(file = ParseFile(path, true));
        EXPECT_NE(file->FindChild("ftyp"), nullptr);
        EXPECT_NE(file->FindChild("meta"), nullptr);
        // rfind limited to position 0 is a prefix test: it yields 0 when the text starts with the
        // header and npos otherwise.
        EXPECT_EQ(file->DescriptionText().rfind("[ ISOBMFF::File ]", 0), 0u);
    }
}

TEST_F(CorpusParse, DamagedImagesFailWithAStreamOrParserMessage) {
    const std::set<std::string> messages = {"Cannot read file", "Data is not an ISO media file",
                                            "Invalid read - Not enough data available", "Invalid seek offset",
                                            "Bad numeric cast"};
    for (const auto& name : damaged) {
        SCOPED_TRACE(name);
        try {
            ParseFile(corpus / "images" / name, true);
            ADD_FAILURE() << "parsed without failure";
        } catch (const std::runtime_error& error) {
            // Any message of the set will do for any damaged file.
            EXPECT_EQ(messages.count(error.what()), 1u) << error.what();
        }
    }
}

TEST_F(CorpusParse, ImagesInDisguiseAreNoMediaFiles) {
    for (const auto& name : disguised) {
        SCOPED_TRACE(name);
        try {
            ParseFile(corpus / "images" / name, true);
            ADD_FAILURE() << "parsed without failure";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Data is not an ISO media file");
        }
    }
}

TEST_F(CorpusParse, EveryVideoParsesWithAndWithoutItsMediaData) {
    for (const auto& path : FilesIn("videos")) {
        for (const bool skip : {true, false}) {
            SCOPED_TRACE(path.filename().string() + (skip ? " skipping media data" : " with media data"));
            std::shared_ptr<File> file;
            ASSERT_NO_THROW(file = ParseFile(path, skip));
            EXPECT_NE(file->FindChild("moov"), nullptr);
            const auto mdat = file->FindChild("mdat");
            ASSERT_NE(mdat, nullptr);
            // Checks both ways: with skip true the payload must be empty, with skip false it must
            // hold bytes.
            EXPECT_EQ(mdat->GetPayload().empty(), skip);
        }
    }
}
