// heicconv carries what phone and camera photos keep their libraries for: Make, Model, capture time, GPS,
// colour profile, XMP and IPTC, into JPEG and PNG alike, with the orientation the written pixels need; with
// --strip-exif only the colour profile stays.
#include "ProcessRun.hpp"
#include "TestFolder.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The shell's `command -v` exits with 0 when it finds the program, and std::system hands that
// status back. Both streams are discarded so the lookup adds nothing to the test log.
bool HasExiftool() {
    return std::system("command -v exiftool >/dev/null 2>&1") == 0;
}

// exiftool's values (-n: as stored) by group and tag name; the path is this test's own, quoted.
std::map<std::string, std::string> Tags(fs::path const& file) {
    // With -args and -G1 a value is printed as `-IFD0:Make=Apple`, one per line, which is the
    // shape the parsing below relies on. Only the tags listed here can ever turn up in the result.
    std::string const command =
        "exiftool -args -n -G1 -IFD0:Make -IFD0:Model -IFD0:Orientation "
        "-ExifIFD:DateTimeOriginal -GPS:GPSLatitude -ICC_Profile:ProfileDescription "
        "-XMP-x:XMPToolkit -IPTC:City -IPTC:Country-PrimaryLocationName -IPTC:Keywords '" +
        file.string() + "' 2>/dev/null";
    // pclose is the deleter, so the child is reaped on the way out. If popen fails the pointer is
    // null, the loop below reads nothing and the map comes back empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    char buffer[4096];
    // fgets stops at 4095 characters, so a long value may arrive in pieces. Joining them first and
    // splitting into lines afterwards keeps it whole.
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        output += buffer;
    }
    std::map<std::string, std::string> tags;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // The first '=' divides name from value, so a value may hold more of them. In
        // `-IFD0:Make=Apple` it is at 10, and substr(1, 9) gives `IFD0:Make` without the dash.
        std::size_t const equals = line.find('=');
        if (line.starts_with("-") && equals != std::string::npos) {
            tags[line.substr(1, equals - 1)] = line.substr(equals + 1);
        }
    }
    return tags;
}

struct Expected {
    char const* file;
    char const* format;
    std::map<std::string, std::string> tags;
    bool stripExif = false;
    std::vector<std::string> absent = {};
};

// With the values the source's `iptc` item holds (exiftool does not read that item in a HEIF itself).
std::map<std::string, std::string> const exifXmpAndIptc = {
    {"IFD0:Make", "SONY"},
    {"XMP-x:XMPToolkit", "Adobe XMP Core"},
    {"IPTC:City", "Budapest"},
    {"IPTC:Country-PrimaryLocationName", "Hungary"},
    {"IPTC:Keywords", "HvK, 2006, summer, July, holiday, Hungary, Budapest"}};
// A name listed here must also be requested in Tags(), or its absence would prove nothing.
std::vector<std::string> const everythingButTheProfile = {
    "IFD0:Make", "XMP-x:XMPToolkit", "IPTC:City", "IPTC:Country-PrimaryLocationName", "IPTC:Keywords"};

Expected const expectations[] = {
    {"iphone7.heic",
     "jpeg",
     {{"IFD0:Make", "Apple"},
      {"IFD0:Model", "iPhone 7"},
      {"ExifIFD:DateTimeOriginal", "2019:03:21 11:04:22"},
      {"GPS:GPSLatitude", "41.2203"},
      {"ICC_Profile:ProfileDescription", "Display P3"}}},
    {"iphone7.heic",
     "png",
     {{"IFD0:Make", "Apple"},
      {"ExifIFD:DateTimeOriginal", "2019:03:21 11:04:22"},
      {"GPS:GPSLatitude", "41.2203"},
      {"ICC_Profile:ProfileDescription", "Display P3"}}},
    // JPEG pixels stay as stored with the EXIF orientation; PNG pixels are upright.
    {"iphone8plus-portrait-arrow.heic", "jpeg", {{"IFD0:Model", "iPhone 8 Plus"}, {"IFD0:Orientation", "6"}}},
    {"iphone8plus-portrait-arrow.heic", "png", {{"IFD0:Model", "iPhone 8 Plus"}, {"IFD0:Orientation", "1"}}},
    {"exif-xmp-iptc-64x64.heic", "jpeg", exifXmpAndIptc},
    {"exif-xmp-iptc-64x64.heic", "png", exifXmpAndIptc},
    {"exif-xmp-iptc-64x64.heic", "jpeg", {}, true, everythingButTheProfile},
    {"exif-xmp-iptc-64x64.heic", "png", {}, true, everythingButTheProfile},
};

class HeicconvMetadata : public testing::TestWithParam<Expected> {};

TEST_P(HeicconvMetadata, KeepsWhatThePhotoCarries) {
    fs::path const input = fs::path(HEIC_CORPUS_DIR) / "images" / GetParam().file;
    if (!fs::exists(input)) {
        GTEST_SKIP() << "corpus file missing: " << input;
    }
    if (!HasExiftool()) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    TestFolder folder;
    fs::path const out = folder.MakeFolder("out");
    std::string const format = GetParam().format;
    ProcessRun const run = ProcessRun::Run({input.string(), "-o", out.string(), "--quiet", "--image-format",
                                            format, GetParam().stripExif ? "--strip-exif" : "--keep-exif"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    fs::path const output = out / (input.stem().string() + (format == "png" ? ".png" : ".jpg"));
    ASSERT_TRUE(fs::exists(output)) << output;
    std::map<std::string, std::string> const tags = Tags(output);
    for (auto const& [tag, value] : GetParam().tags) {
        // This has to be an ASSERT, because at() below throws for a tag that is not there.
        ASSERT_TRUE(tags.contains(tag)) << tag << " missing in " << output;
        // Expected values are prefixes: `41.2203` also accepts a latitude with further decimals.
        EXPECT_TRUE(tags.at(tag).starts_with(value)) << tag << ": " << tags.at(tag);
    }
    for (std::string const& tag : GetParam().absent) {
        EXPECT_FALSE(tags.contains(tag)) << tag << " kept in " << output;
    }
}

// GoogleTest wants unique names of letters, digits and underscores. A file occurs in several rows,
// so format and stripping go into the name: `iphone7.heic` as JPEG becomes `iphone7_heic_jpeg`.
INSTANTIATE_TEST_SUITE_P(Corpus, HeicconvMetadata, testing::ValuesIn(expectations), [](auto const& info) {
    std::string name =
        std::string(info.param.file) + "_" + info.param.format + (info.param.stripExif ? "_stripped" : "");
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
});

} // namespace
