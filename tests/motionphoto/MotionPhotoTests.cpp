/*
 * Checks motion photo support at two levels: the XMP rewriting on packets held in memory, and
 * whole conversions of a corpus picture. The in-memory tests strip a source packet of its
 * container claims and hand the result to the function that writes new ones, so each output has
 * one set of claims. The conversion tests share a fixture that gives each test an empty output
 * folder and gathers the progress messages. Their outputs are read back with exiftool and ffprobe,
 * so the tests judge the files as other programs see them and are skipped where those tools or the
 * corpus are absent.
 */
#include "HEIC/Converter.hpp"
#include "exif/MetadataEditing.hpp"
#include "gainmap/ContainerXmp.hpp"

#include "../ToolOutput.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Params = HEIC::Converter::ConversionParams;

// As the Galaxy S22 Ultra writes it, with one property that is about the picture itself.
std::string const samsungXmp =
    R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
    R"(<rdf:Description rdf:about="" xmlns:GCamera="http://ns.google.com/photos/1.0/camera/")"
    R"( xmlns:Container="http://ns.google.com/photos/1.0/container/")"
    R"( xmlns:Item="http://ns.google.com/photos/1.0/container/item/")"
    R"( xmlns:hdrgm="http://ns.adobe.com/hdr-gain-map/1.0/" xmlns:xmp="http://ns.adobe.com/xap/1.0/")"
    R"( xmp:CreatorTool="G998B" hdrgm:Version="1.0" GCamera:MotionPhoto="1" GCamera:MotionPhotoVersion="1")"
    R"( GCamera:MotionPhotoPresentationTimestampUs="3000000"><Container:Directory><rdf:Seq>)"
    R"(<rdf:li rdf:parseType="Resource"><Container:Item Item:Mime="image/heic" Item:Semantic="Primary")"
    R"( Item:Length="452276" Item:Padding="8"/></rdf:li>)"
    R"(<rdf:li rdf:parseType="Resource"><Container:Item Item:Mime="image/jpeg" Item:Semantic="GainMap")"
    R"( Item:Length="0"/></rdf:li>)"
    R"(<rdf:li rdf:parseType="Resource"><Container:Item Item:Mime="video/mp4" Item:Semantic="MotionPhoto")"
    R"( Item:Length="3226668" Item:Padding="199"/></rdf:li>)"
    R"(</rdf:Seq></Container:Directory></rdf:Description></rdf:RDF></x:xmpmeta>)";

// The XMP functions take and return byte vectors; the searches in these tests need a string.
std::string Text(Bytes const& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Each search resumes one character after the last match, so overlapping matches count too: "aa"
// occurs twice in "aaa".
std::size_t Occurrences(std::string const& text, std::string const& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Runs the two steps in the order they depend on: strip the source's claims once, then build each
// case's packet from that stripped text. Claims left by the first step would show up as a second
// directory or as surplus items in the second.
TEST(ContainerClaims, TheSourcesClaimsGoAndWhatTheOutputHoldsIsNamedOnce) {
    std::string const stripped =
        Text(HEIC::XmpPacketWithoutContainerClaims(Bytes(samsungXmp.begin(), samsungXmp.end())));
    // These are fragments, so one entry covers several claims: "MotionPhoto" matches the flag, its
    // version, the timestamp and the item's semantic. A leftover declaration such as xmlns:hdrgm=
    // does not match "hdrgm:" and would not fail here.
    for (char const* claim : {"Directory", "Item:", "hdrgm:", "MotionPhoto"}) {
        EXPECT_EQ(stripped.find(claim), std::string::npos) << claim << "\n" << stripped;
    }
    // A property about the picture itself has to survive; an emptied packet would pass the loop
    // above.
    EXPECT_NE(stripped.find("G998B"), std::string::npos) << stripped;
    // In the contents, a gain map length of 0 means no gain map and an absent second member means
    // no video. The semantics are listed in the order the items must appear in the packet.
    struct Case {
        char const* what;
        HEIC::ContainerContents contents;
        std::vector<std::string> semantics;
    } const cases[] = {
        {"Ultra HDR", {4321, std::nullopt}, {"Primary", "GainMap"}},
        {"motion photo", {0, HEIC::MotionPhotoItem{98765, 3000000}}, {"Primary", "MotionPhoto"}},
        {"Ultra HDR motion photo",
         {4321, HEIC::MotionPhotoItem{98765, std::nullopt}},
         {"Primary", "GainMap", "MotionPhoto"}},
    };
    for (Case const& c : cases) {
        std::string const packet =
            Text(HEIC::XmpWithContainer(Bytes(stripped.begin(), stripped.end()), c.contents));
        EXPECT_EQ(Occurrences(packet, "<Container:Directory>"), 1u) << c.what;
        // Counting the semantics rules out items beyond the expected ones, which the search by
        // name below would miss.
        EXPECT_EQ(Occurrences(packet, "Item:Semantic="), c.semantics.size()) << c.what;
        // Starting at 0 works because the packet opens with other markup, so even the first item
        // is found past 0. Each later item must then lie after the one before it.
        std::size_t last = 0;
        for (std::string const& semantic : c.semantics) {
            std::size_t const at = packet.find("Item:Semantic=\"" + semantic + "\"");
            // A missing item ends the test here, since its npos would become the position that the
            // next item is compared with.
            ASSERT_NE(at, std::string::npos) << c.what << " " << semantic;
            EXPECT_GT(at, last) << c.what << " " << semantic;
            last = at;
        }
        // The source called its primary picture image/heic, which must not be carried into the new
        // directory.
        EXPECT_EQ(packet.find("image/heic"), std::string::npos) << c.what;
        // In the motion photo case the gain map length is 0: the item has to be left out, not
        // written with a length of zero.
        EXPECT_EQ(packet.find("Item:Length=\"0\""), std::string::npos) << c.what;
        // The closing quote of the name and the value are part of the search, so
        // GCamera:MotionPhotoVersion="1" is not counted as a second flag.
        EXPECT_EQ(Occurrences(packet, "GCamera:MotionPhoto=\"1\""), c.contents.motionPhoto ? 1u : 0u)
            << c.what;
        EXPECT_EQ(Occurrences(packet, "hdrgm:Version"), c.contents.gainMapLength != 0 ? 1u : 0u) << c.what;
        if (c.contents.motionPhoto) {
            // The source gave its video a padding of 199; the new item has the length passed in
            // and a padding of 0.
            EXPECT_NE(packet.find("Item:Length=\"98765\" Item:Padding=\"0\""), std::string::npos) << c.what;
        }
    }
    // The timestamp is read from the source's own packet, as stripping removes it. A value of -1
    // reads as no timestamp at all.
    EXPECT_EQ(HEIC::PresentationTimestampOf(samsungXmp), 3000000);
    EXPECT_EQ(HEIC::PresentationTimestampOf("<x GCamera:MotionPhotoPresentationTimestampUs=\"-1\"/>"),
              std::nullopt);
}

// A packet with nothing to remove comes back byte for byte, not merely with equal meaning. One
// that cannot be parsed comes back empty, so its claims cannot slip through uncut.
TEST(ContainerClaims, PacketsWithoutClaimsStayAndUnreadableOnesGo) {
    std::string const plain =
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:CreatorTool="x"/></rdf:RDF></x:xmpmeta>)";
    Bytes const plainBytes(plain.begin(), plain.end());
    EXPECT_EQ(HEIC::XmpPacketWithoutContainerClaims(plainBytes), plainBytes);
    // The description's tag is never closed, and it carries a claim that a plain text search would
    // still find.
    std::string const broken = "<x:xmpmeta><rdf:RDF><rdf:Description hdrgm:Version=\"1.0\"";
    EXPECT_TRUE(HEIC::XmpPacketWithoutContainerClaims(Bytes(broken.begin(), broken.end())).empty());
}

// The outputs take this file's stem, so the tests look for the same name with another extension.
fs::path const motionPhoto = fs::path(HEIC_CORPUS_DIR) / "images" / "samsung-s22u-motion-photo.heic";

using Tools::CommandOutput;
using Tools::HasTool;

// The folder and the messages belong to one test, but both last through all the conversions that
// test makes.
class MotionPhotoConversion : public testing::Test {
protected:
    // A skip returns at once, so the folder is not created and the test body does not run.
    // TearDown still runs, and remove_all accepts a folder that does not exist.
    void SetUp() override {
        if (!fs::exists(motionPhoto)) {
            GTEST_SKIP() << "the corpus is not there: " << motionPhoto;
        }
        if (!HasTool("exiftool") || !HasTool("ffprobe")) {
            GTEST_SKIP() << "exiftool or ffprobe is not installed: the outputs cannot be read back";
        }
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The settings for a conversion that keeps the video; a test that wants something else changes
    // the returned copy.
    Params MotionParams(std::int32_t imageFormat, std::int32_t videoFormat) {
        Params params;
        params.imageFormat = imageFormat;
        params.imageQuality = 80;
        params.keepEXIF = true;
        params.keepHDR = true;
        params.keepMotionVideo = true;
        params.videoFormat = videoFormat;
        params.videoQuality = 30;
        params.videoDownscale = 2.0f;
        return params;
    }
    // The callback is set before the conversion starts, so that its first message is caught too.
    // Messages are appended: after a second call the list holds those of both conversions.
    void Convert(Params const& params) {
        HEIC::Converter converter;
        converter.SetProgressCallback(
            [this](double, std::string const& message) { messages.push_back(message); });
        converter.Convert({HEIC::Path(motionPhoto.string())}, HEIC::Path(folder.string()), params, true);
    }
    // The command goes through a shell, and the single quotes keep a path with spaces in one
    // piece.
    std::string Exiftool(std::string const& arguments, fs::path const& path) {
        return CommandOutput("exiftool " + arguments + " '" + path.string() + "'");
    }
    // codec_name of each stream, one a line.
    // The entries of each stream (or of the streams selected), one stream a line.
    std::string Streams(fs::path const& path, std::string const& entries = "codec_name",
                        std::string const& select = "") {
        // The csv output with p=0 leaves out the section name, so a line holds nothing but the
        // requested values, separated by commas.
        std::string const output =
            CommandOutput("ffprobe -v error " + select + " -show_entries stream=" + entries +
                          " -of csv=p=0 '" + path.string() + "'");
        // ffprobe ends the line of a stream with side data with a comma and an empty line.
        std::string lines;
        // Taking the smaller of the newline's position and the size also handles a last line
        // without a newline. For example "h264,\n\naac\n" becomes "h264\naac\n": the comma is cut
        // off the first line and the empty second one is dropped.
        for (std::size_t start = 0, end = 0; start < output.size(); start = end + 1) {
            end = std::min(output.find('\n', start), output.size());
            std::string line = output.substr(start, end - start);
            while (!line.empty() && line.back() == ',') {
                line.pop_back();
            }
            lines += line.empty() ? "" : line + "\n";
        }
        return lines;
    }

    // The process number keeps test processes that run at the same time out of each other's
    // folders.
    fs::path folder = fs::temp_directory_path() / ("motion-photo-" + std::to_string(::getpid()));
    std::vector<std::string> messages;
};

// Follows the directory in the JPEG's XMP to the video bytes, then has exiftool extract the same
// video, so the two ways of finding it must agree. The setting asks for mov, yet the embedded
// video is declared as video/mp4.
TEST_F(MotionPhotoConversion, AJpegIsAMotionPhotoWhoseVideoPlaysAsH264) {
    Convert(MotionParams(Params::jpeg, Params::mov));
    fs::path const jpeg = folder / "samsung-s22u-motion-photo.jpg";
    ASSERT_TRUE(fs::exists(jpeg));
    // Nothing is written beside a JPEG: it holds the video itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // With -s3 exiftool prints bare values, one a line, so the checks below tell them apart by
    // their order: the GCamera values, the semantics, the MIME types and last the lengths.
    std::string const tags = Exiftool("-a -s3 -XMP-GCamera:all -XMP-Container:DirectoryItemSemantic "
                                      "-XMP-Container:DirectoryItemMime -XMP-Container:DirectoryItemLength",
                                      jpeg);
    // What stands before "Primary" is the motion photo flag, its version and the timestamp, which
    // is unchanged from the source.
    EXPECT_EQ(tags.substr(0, tags.find("Primary")), "1\n1\n3000000\n") << tags;
    // One directory: the primary JPEG and the video, nothing of the source's HEIC layout.
    EXPECT_EQ(tags.substr(tags.find("Primary"), tags.rfind("video/mp4\n") + 10 - tags.find("Primary")),
              "Primary\nMotionPhoto\nimage/jpeg\nvideo/mp4\n")
        << tags;
    // The output ends with a newline, so the search starts one character before it and finds the
    // start of the last line, which is the video's length.
    std::uint64_t const length = std::stoull(tags.substr(tags.rfind('\n', tags.size() - 2) + 1));
    std::uintmax_t const size = fs::file_size(jpeg);
    // Were the length not below the file's size, the subtraction that gives the video's start
    // would wrap around or leave no picture in front.
    ASSERT_LT(length, size);
    // The directory's length leads to the movie, which runs to the end of the file.
    std::ifstream stream(jpeg, std::ios::binary);
    Bytes const bytes{std::istreambuf_iterator<char>(stream), {}};
    std::size_t const videoStart = size - length;
    // A movie opens with a box whose first four bytes are its size; the type follows in bytes 4 to
    // 7.
    EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(videoStart) + 4,
                          bytes.begin() + static_cast<std::ptrdiff_t>(videoStart) + 8),
              "ftyp");
    // FF D9 is the JPEG end marker. Finding it right before the movie shows that no padding lies
    // between them, as the directory says.
    EXPECT_EQ(bytes[videoStart - 2], 0xFF);
    EXPECT_EQ(bytes[videoStart - 1], 0xD9);
    // Newer exiftool names the video MotionPhotoVideo; older ones find it as the trailer's EmbeddedVideo.
    fs::path const video = folder / "extracted.mp4";
    // The shell creates the target file even when exiftool prints nothing, so file_size below
    // yields 0 instead of throwing, and that 0 selects the second way.
    std::string const into = " '" + jpeg.string() + "' > '" + video.string() + "'";
    CommandOutput("exiftool -b -MotionPhotoVideo" + into);
    if (fs::file_size(video) == 0) {
        CommandOutput("exiftool -ee -b -EmbeddedVideo" + into);
    }
    // The extracted video has to be as long as the directory claims, whichever tag delivered it.
    EXPECT_EQ(fs::file_size(video), length);
    EXPECT_EQ(Streams(video), "h264\naac\n");
    EXPECT_EQ(Streams(video, "width,height", "-select_streams v:0"), "720,540\n")
        << "video downscale 2 halves each side of 1440x1080";
    EXPECT_NE(Exiftool("-s3 -QuickTime:AndroidVersion", video).find("14"), std::string::npos);
}

// A PNG must not claim an embedded video, whatever happens to the video: it goes into a file of
// the chosen container, or is dropped and the final message says so.
TEST_F(MotionPhotoConversion, APngGetsTheVideoBesideAndClaimsNoMotionPhoto) {
    struct Case {
        std::int32_t videoFormat;
        char const* beside;
    } const cases[] = {{Params::mp4, "samsung-s22u-motion-photo.mp4"},
                       {Params::mov, "samsung-s22u-motion-photo.mov"},
                       {Params::none, nullptr}};
    for (Case const& c : cases) {
        // The cases share the fixture's folder and messages. Without this reset, the file counts
        // and the last message could come from the case before.
        messages.clear();
        fs::remove_all(folder);
        fs::create_directories(folder);
        Convert(MotionParams(Params::png, c.videoFormat));
        fs::path const png = folder / "samsung-s22u-motion-photo.png";
        ASSERT_TRUE(fs::exists(png));
        // Without a matching tag exiftool prints no value, so the whole output is empty.
        EXPECT_EQ(Exiftool("-s3 -XMP-GCamera:all -XMP-Container:all -XMP-hdrgm:all", png), "");
        ASSERT_FALSE(messages.empty());
        std::string const& last = messages.back();
        // No video format was chosen: the PNG is the only file.
        if (c.beside == nullptr) {
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
            EXPECT_EQ(last,
                      "samsung-s22u-motion-photo.heic - Conversion successful (motion photo video left out)");
            continue;
        }
        EXPECT_EQ(last, "samsung-s22u-motion-photo.heic - Conversion successful");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
        // The container differs between the two cases but the streams do not.
        EXPECT_EQ(Streams(folder / c.beside), "h264\naac\n") << c.beside;
    }
}

// Differs from the JPEG test in one setting, so the missing claims and the missing video are due
// to it alone.
TEST_F(MotionPhotoConversion, WithoutTheSettingTheJpegIsAStillThatClaimsNoVideo) {
    Params params = MotionParams(Params::jpeg, Params::mov);
    params.keepMotionVideo = false;
    Convert(params);
    fs::path const jpeg = folder / "samsung-s22u-motion-photo.jpg";
    ASSERT_TRUE(fs::exists(jpeg));
    EXPECT_EQ(Exiftool("-s3 -XMP-GCamera:all -XMP-Container:all", jpeg), "");
    // The option -ee makes exiftool search embedded data as well, so a video appended without any
    // XMP claim would be found too.
    EXPECT_EQ(Exiftool("-s3 -ee -EmbeddedVideo", jpeg), "");
    // The rest of the XMP and the EXIF stay.
    EXPECT_EQ(Exiftool("-s3 -EXIF:Make", jpeg), "samsung\n");
}

} // namespace
