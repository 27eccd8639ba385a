/*
 * Feeds argument lists to CommandLine::Parse and checks what comes back: filled options, or no
 * options with an exit status. The local Parse() adds the program name and captures both streams
 * in a Parsed, so the tests can compare the printed text. Defaults are read from the desktop
 * application's plist through PlistValue() instead of being repeated here, so a change on one side
 * alone fails a test. Refused command lines form a table of BadUsage values run by one
 * parameterised test.
 */
#include "CommandLine.hpp"
#include "ExitStatus.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

using ::testing::HasSubstr;
using Params = HEIC::Converter::ConversionParams;

// result.options is empty both for bad usage and for --help; result.exitStatus tells the two
// apart.
struct Parsed {
    CommandLine::Result result;
    std::string out;
    std::string err;
};

Parsed Parse(std::vector<std::string> arguments) {
    // The parser expects the program name in front, as main receives it. This has to happen before
    // the pointers below are taken, because an insertion may move the strings.
    arguments.insert(arguments.begin(), "heicconv");
    std::vector<char const*> argv;
    for (std::string const& argument : arguments) {
        // These pointers refer to the strings in arguments, which must stay unchanged until the
        // parser returns. No null pointer closes the list, so its length comes from argc alone.
        argv.push_back(argument.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    CommandLine::Result result = CommandLine::Parse(static_cast<int>(argv.size()), argv.data(), out, err);
    return {std::move(result), out.str(), err.str()};
}

// The value of one key of the desktop application's Defaults.plist, read straight from the file.
std::string PlistValue(std::string const& key) {
    // A file that cannot be opened gives an empty text, which ends in the failure below.
    std::ifstream file(HEIC_DEFAULTS_PLIST);
    std::string const text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::smatch match;
    // A number is the text between two tags, but a boolean is an empty element whose name is the
    // value. So <integer>90</integer> puts 90 in group 2, and <true/> puts true in group 3. The
    // key goes into the pattern as it is, so it must not contain regular expression characters.
    std::regex const entry("<key>" + key + "</key>\\s*<(integer|real)>([^<]*)</|<key>" + key +
                           "</key>\\s*<(true|false)/>");
    if (!std::regex_search(text, match, entry)) {
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and the caller gets an empty string. std::stoi and its relatives throw on that.
        ADD_FAILURE() << "Defaults.plist has no " << key;
        return "";
    }
    return match[2].matched ? match[2].str() : match[3].str();
}

TEST(CommandLine, DefaultsAreTheDesktopApplicationsBuiltInSettings) {
    Parsed const parsed = Parse({"photo.heic", "-o", "out"});
    // Has to be an ASSERT, since the next line dereferences the options.
    ASSERT_TRUE(parsed.result.options);
    Params const& params = parsed.result.options->params;
    EXPECT_EQ(params.imageFormat, std::stoi(PlistValue("imageFormat")));
    EXPECT_EQ(params.imageQuality, std::stoul(PlistValue("imageQuality")));
    EXPECT_FLOAT_EQ(params.imageDownscale, std::stof(PlistValue("imageDownscale")));
    EXPECT_EQ(params.keepEXIF, PlistValue("keepEXIF") == "true");
    EXPECT_EQ(params.videoFormat, std::stoi(PlistValue("videoFormat")));
    EXPECT_EQ(params.videoQuality, std::stoul(PlistValue("videoQuality")));
    EXPECT_FLOAT_EQ(params.videoDownscale, std::stof(PlistValue("videoDownscale")));
    EXPECT_EQ(params.keepMotionVideo, PlistValue("keepMotionVideo") == "true");
}

TEST(CommandLine, OptionsMapOntoTheConversionParameters) {
    // Format names are accepted in either case, here PNG and mp4. Both paths are kept as inputs in
    // the order given, files and folders alike.
    Parsed const parsed =
        Parse({"a.heic", "folder", "--image-format", "PNG", "--quality", "55", "--downscale", "1.5",
               "--strip-exif", "--video-format", "mp4", "--video-quality", "40", "--video-downscale", "2",
               "-o", "out", "--mkdir", "--quiet"});
    ASSERT_TRUE(parsed.result.options) << parsed.err;
    Options const& options = *parsed.result.options;
    EXPECT_EQ(options.mode, Options::Mode::Convert);
    EXPECT_EQ(options.inputs, (std::vector<std::string>{"a.heic", "folder"}));
    EXPECT_EQ(options.destination, "out");
    EXPECT_TRUE(options.createDestination);
    EXPECT_TRUE(options.quiet);
    EXPECT_FALSE(options.dryRun);
    EXPECT_EQ(options.params.imageFormat, static_cast<std::int32_t>(Params::ImageFormat::PNG));
    EXPECT_EQ(options.params.imageQuality, 55u);
    EXPECT_FLOAT_EQ(options.params.imageDownscale, 1.5f);
    EXPECT_FALSE(options.params.keepEXIF);
    EXPECT_EQ(options.params.videoFormat, static_cast<std::int32_t>(Params::VideoFormat::MP4));
    EXPECT_EQ(options.params.videoQuality, 40u);
    EXPECT_FLOAT_EQ(options.params.videoDownscale, 2.0f);
}

// Switching a kind of file off is a format value of its own, None, and not the absence of the
// option. It too is accepted with or without a capital.
TEST(CommandLine, NoneTurnsAKindOfFileOffAndTheLastExifChoiceWins) {
    Parsed const parsed = Parse({"a.heic", "-o", "out", "--image-format", "none", "--video-format", "None",
                                 "--strip-exif", "--keep-exif", "--dry-run"});
    ASSERT_TRUE(parsed.result.options) << parsed.err;
    EXPECT_EQ(parsed.result.options->params.imageFormat,
              static_cast<std::int32_t>(Params::ImageFormat::None));
    EXPECT_EQ(parsed.result.options->params.videoFormat,
              static_cast<std::int32_t>(Params::VideoFormat::None));
    EXPECT_TRUE(parsed.result.options->params.keepEXIF);
    EXPECT_TRUE(parsed.result.options->dryRun);
}

TEST(CommandLine, TheLastMotionVideoChoiceWins) {
    // Both orders are tried because one alone could pass just by agreeing with the default. For
    // keep = false the arguments are --motion-video --no-motion-video.
    for (bool const keep : {false, true}) {
        Parsed const parsed = Parse({"a.heic", "-o", "out", keep ? "--no-motion-video" : "--motion-video",
                                     keep ? "--motion-video" : "--no-motion-video"});
        ASSERT_TRUE(parsed.result.options) << parsed.err;
        EXPECT_EQ(parsed.result.options->params.keepMotionVideo, keep);
    }
}

TEST(CommandLine, InfoTakesOneFileAndNoDestination) {
    // A lone path without --info is refused for its missing --output, so this mode lifts that
    // requirement.
    Parsed const parsed = Parse({"--info", "movie.mov"});
    ASSERT_TRUE(parsed.result.options) << parsed.err;
    EXPECT_EQ(parsed.result.options->mode, Options::Mode::Info);
    EXPECT_EQ(parsed.result.options->inputs, std::vector<std::string>{"movie.mov"});
}

// One command line that must be refused. The arguments leave out the program name, which Parse()
// adds.
struct BadUsage {
    std::vector<std::string> arguments;
    // What the message must name, so the user sees which option was wrong.
    std::string named;
};

// GoogleTest finds this function through the namespace of BadUsage, so the two must stay together.
// Without it a failing case would be shown as raw bytes.
void PrintTo(BadUsage const& usage, std::ostream* out) {
    for (std::string const& argument : usage.arguments) {
        *out << argument << " ";
    }
}

class CommandLineRefuses : public ::testing::TestWithParam<BadUsage> {};

// The options must stay empty, so that nothing can start from a half-valid command line. The
// message belongs on the error stream, and a script reading the normal output gets nothing.
TEST_P(CommandLineRefuses, WithExitStatus2AndAMessageNamingTheOption) {
    std::vector<std::string> arguments = GetParam().arguments;
    Parsed const parsed = Parse(arguments);
    EXPECT_FALSE(parsed.result.options);
    EXPECT_EQ(parsed.result.exitStatus, ExitStatus::BadUsage);
    EXPECT_THAT(parsed.err, HasSubstr(GetParam().named));
    EXPECT_EQ(parsed.out, "");
}

// Numbers lie outside their range (101 and -1 for a quality, 4.5 for a downscale) or are no
// numbers at all. The option named is sometimes not the one given: --size without --thumbnail must
// name --thumbnail. The last row has a host in its file address and is refused, while
// ThumbnailTakesTheFileByItsAddress shows one without a host being accepted. Cases are named by
// their index, because the arguments hold characters that a test name may not.
INSTANTIATE_TEST_SUITE_P(
    OutOfRangeAndMissing, CommandLineRefuses,
    ::testing::Values(BadUsage{{"a.heic", "-o", "out", "--quality", "101"}, "--quality"},
                      BadUsage{{"a.heic", "-o", "out", "--quality", "-1"}, "--quality"},
                      BadUsage{{"a.heic", "-o", "out", "--quality", "high"}, "--quality"},
                      BadUsage{{"a.heic", "-o", "out", "--video-quality", "300"}, "--video-quality"},
                      BadUsage{{"a.heic", "-o", "out", "--downscale", "4.5"}, "--downscale"},
                      BadUsage{{"a.heic", "-o", "out", "--downscale", "-0.5"}, "--downscale"},
                      BadUsage{{"a.heic", "-o", "out", "--video-downscale", "9"}, "--video-downscale"},
                      BadUsage{{"a.heic", "-o", "out", "--image-format", "gif"}, "--image-format"},
                      BadUsage{{"a.heic", "-o", "out", "--video-format", "avi"}, "--video-format"},
                      BadUsage{{"a.heic", "-o", "out", "--colour"}, "--colour"},
                      BadUsage{{"a.heic"}, "--output"}, BadUsage{{"-o", "out"}, "FILE or FOLDER"},
                      BadUsage{{"--info", "a.heic", "-o", "out"}, "--info"},
                      BadUsage{{"--thumbnail", "a.heic"}, "--output"},
                      BadUsage{{"a.heic", "-o", "out", "--size", "128"}, "--thumbnail"},
                      BadUsage{{"--thumbnail", "a.heic", "--output-file", "a.png", "--size", "0"}, "--size"},
                      BadUsage{{"--thumbnail", "a.heic", "-o", "out", "--output-file", "a.png"}, "--output"},
                      BadUsage{{"--thumbnail", "a.heic", "b.heic", "-o", "out"}, "--thumbnail"},
                      BadUsage{{"--thumbnail", "file://elsewhere.example.org/a.heic", "-o", "out"},
                               "--thumbnail"}),
    [](::testing::TestParamInfo<BadUsage> const& info) { return std::to_string(info.index); });

TEST(CommandLine, ThumbnailTakesOneFileAndADestination) {
    Parsed const parsed = Parse({"--thumbnail", "clip.mov", "-o", "thumbs", "--mkdir"});
    ASSERT_TRUE(parsed.result.options) << parsed.err;
    EXPECT_EQ(parsed.result.options->mode, Options::Mode::Thumbnail);
    EXPECT_EQ(parsed.result.options->inputs, std::vector<std::string>{"clip.mov"});
    EXPECT_EQ(parsed.result.options->destination, "thumbs");
    EXPECT_TRUE(parsed.result.options->createDestination);
}

TEST(CommandLine, ThumbnailForAFileManagerTakesASizeAndAnOutputFile) {
    Parsed const parsed = Parse({"--thumbnail", "clip.mov", "--size", "256", "--output-file", "/tmp/t.png"});
    ASSERT_TRUE(parsed.result.options) << parsed.err;
    EXPECT_EQ(parsed.result.options->mode, Options::Mode::Thumbnail);
    EXPECT_EQ(parsed.result.options->thumbnailSide, 256u);
    EXPECT_EQ(parsed.result.options->thumbnailOutput, "/tmp/t.png");
    // An output file takes the place of the folder, so one of the two stays empty. Giving both is
    // bad usage.
    EXPECT_EQ(parsed.result.options->destination, "");

    Parsed const plain = Parse({"--thumbnail", "clip.mov", "-o", "thumbs"});
    ASSERT_TRUE(plain.result.options) << plain.err;
    EXPECT_EQ(plain.result.options->thumbnailSide, 96u) << "the file list's size stays the built-in one";
    EXPECT_EQ(plain.result.options->thumbnailOutput, "");
}

// The address has an empty host, so it means a local file. The scheme is removed and %20 becomes a
// space, which leaves an ordinary path in inputs.
TEST(CommandLine, ThumbnailTakesTheFileByItsAddress) {
    Parsed const parsed = Parse(
        {"--thumbnail", "file:///home/me/My%20Clips/clip.mov", "--size", "128", "--output-file", "t.png"});
    ASSERT_TRUE(parsed.result.options) << parsed.err;
    EXPECT_EQ(parsed.result.options->inputs, std::vector<std::string>{"/home/me/My Clips/clip.mov"});
}

// --help is what people read and what the manual page is made from: the options with their values and
// defaults, the usage lines and examples, and none of the option parser's notation.
TEST(CommandLine, HelpListsTheOptionsWithTheirValuesAndDefaults) {
    Parsed const help = Parse({"--help"});
    // The spaces and line breaks are part of the check. Two leading spaces keep "  --quality" from
    // matching inside --video-quality, and the closing space shows that the value's name ends
    // there.
    std::string const expected[] = {
        "Usage: heicconv [OPTION]... PATH... --output FOLDER\n",
        "\n  or:  heicconv --info FILE\n",
        "  -o, --output FOLDER ",
        "  --keep-exif, --strip-exif ",
        "  --quality 0-100 ",
        "Image quality (default: " + PlistValue("imageQuality") + ")",
        "  --image-format FORMAT ",
        "a PNG is 16-bit (RGB, RGBA with alpha, grey when monochrome) for sources deeper than 8 bits",
        "Examples:\n  $ heicconv ",
    };
    for (std::string const& text : expected) {
        EXPECT_THAT(help.out, HasSubstr(text));
    }
    // "=90" would be a default in the parser's own style, where "(default: ...)" is wanted.
    for (char const* notation : {"{", "Excludes", "Needs", "TEXT", "Positionals", "=90"}) {
        EXPECT_THAT(help.out, ::testing::Not(HasSubstr(notation)));
    }
}

// Missing options do not mean an error here: a caller has to go by the exit status, which is
// Success.
TEST(CommandLine, HelpEndsTheRunSuccessfully) {
    Parsed const help = Parse({"--help"});
    EXPECT_FALSE(help.result.options);
    EXPECT_EQ(help.result.exitStatus, ExitStatus::Success);
    EXPECT_THAT(help.out, HasSubstr("--video-downscale"));
    EXPECT_THAT(help.out, HasSubstr("Example"));
}

// --version wins over whatever else is asked; --verbose, before or after it, asks for FFmpeg's versions too.
TEST(CommandLine, VersionIsACommandOfItsOwnThatVerboseWidens) {
    struct Case {
        std::vector<std::string> arguments;
        bool verbose;
    };
    // The last two rows carry the arguments of a conversion and of a thumbnail, which must not
    // change the mode. -v is the short form of --verbose.
    Case const cases[] = {
        {{"--version"}, false},
        {{"--version", "--verbose"}, true},
        {{"-v", "--version"}, true},
        {{"--version", "a.heic", "-o", "out"}, false},
        {{"--thumbnail", "a.heic", "--output-file", "a.png", "--version"}, false},
    };
    for (Case const& version : cases) {
        Parsed const parsed = Parse(version.arguments);
        // Unlike --help, --version does return options, since the printing is still to be done by
        // whoever runs them.
        ASSERT_TRUE(parsed.result.options) << parsed.err;
        EXPECT_EQ(parsed.result.options->mode, Options::Mode::Version) << version.arguments.back();
        EXPECT_EQ(parsed.result.options->verbose, version.verbose) << version.arguments.back();
        EXPECT_EQ(parsed.out + parsed.err, "") << "the front prints the version, not the parser";
    }
}

} // namespace
