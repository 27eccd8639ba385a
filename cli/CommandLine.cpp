/*
 * Turns the arguments into an Options record with CLI11. Parse() fills in the defaults, registers
 * options that write straight into its local records, parses, and then lets Finish() pick the
 * command and check what the parser's own rules do not cover. Formats travel as text and become
 * converter values in Finish(). A request for help or a usage error arrives as a CLI::ParseError,
 * which is printed and answered with an exit status and no options; a version request comes back
 * as options with the Version mode.
 */
#include "CommandLine.hpp"

#include "DefaultSettings.hpp"
#include "ExitStatus.hpp"
#include "FileURI.hpp"
#include "HelpFormatter.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace {

using Params = HEIC::Converter::ConversionParams;

// Keys are lower case because Finish() lowers what was typed before looking it up. The accepted
// choices and the shown default come from these maps too, but the help texts in
// AddConversionOptions() spell the formats out and have to be changed along with them.
std::map<std::string, std::int32_t> const imageFormats{
    {"jpeg", Params::jpeg},
    {"png", Params::png},
    {"none", Params::none},
};
std::map<std::string, std::int32_t> const videoFormats{
    {"mov", Params::mov},
    {"mp4", Params::mp4},
    {"none", Params::none},
};

// The desktop window's downscale slider spans 0 to 4; each unit halves the pixel count.
constexpr float maxDownscale = 4.0f;
// Thumbnails stay small pictures; file managers ask for 1024 at most.
constexpr std::uint32_t maxThumbnailSide = 4096;

char const* const description =
    "Converts HEIC/HEIF photos into JPEG or PNG and HEVC videos into H.264 in .mov or .mp4, keeping their "
    "EXIF "
    "block, ICC profile and file times. Each PATH is a file or a folder; the converted files go into the "
    "--output FOLDER.";

std::vector<std::string> const usages{
    "heicconv [OPTION]... PATH... --output FOLDER",
    "heicconv --thumbnail FILE --output FOLDER",
    "heicconv --thumbnail FILE|URI [--size PIXELS] --output-file FILE",
    "heicconv --info FILE",
};

// The prompt marks the lines as commands, which help2man sets in constant width in the manual page.
char const* const examples = R"(Examples:
  $ heicconv ~/Pictures/iPhone -o ~/Pictures/converted --mkdir --quality 85 --video-format mp4
  $ heicconv ~/Pictures/iPhone -o ~/Pictures/converted --dry-run
  $ heicconv --thumbnail IMG_0001.HEIC --size 256 --output-file IMG_0001.png
  $ heicconv --info IMG_0001.HEIC)";

std::string LowerCased(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF, which bytes above 127 become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Reverse lookup for the default shown in the help. A value without a name comes back as its
// digits, which Finish() cannot look up, so each default format has to be in its map.
std::string NameOf(std::map<std::string, std::int32_t> const& names, std::int32_t value) {
    for (auto const& [name, format] : names) {
        if (format == value) {
            return name;
        }
    }
    return std::to_string(value);
}

// Values are matched by position, so their order must follow ConversionParams. Swapping the two
// qualities or the two downscales would still compile.
Params DefaultParams() {
    return Params{
        DefaultSettings::imageFormat,    DefaultSettings::imageQuality, DefaultSettings::imageDownscale,
        DefaultSettings::keepEXIF,       DefaultSettings::videoFormat,  DefaultSettings::videoQuality,
        DefaultSettings::videoDownscale, DefaultSettings::keepHDR,      DefaultSettings::keepMotionVideo};
}

// The format is read as one of its names and turned into the converter's value once parsing is done.
void AddFormat(CLI::App& app, std::string const& name, std::string& formatName,
               std::map<std::string, std::int32_t> const& names, std::string const& help) {
    std::vector<std::string> choices;
    for (auto const& entry : names) {
        choices.push_back(entry.first);
    }
    // check() only tests the text and leaves it as typed, so "JPEG" passes and reaches Finish() as
    // "JPEG". capture_default_str() reads formatName right here, so it must already hold the
    // default.
    app.add_option(name, formatName, help)
        ->check(CLI::IsMember(choices, CLI::ignore_case).description(""))
        ->type_name("FORMAT")
        ->capture_default_str();
}

// Both ends are allowed: 0 and 100 pass, 101 is a usage error.
void AddQuality(CLI::App& app, std::string const& name, std::uint32_t& quality, std::string const& help) {
    app.add_option(name, quality, help)
        ->check(CLI::Range(0u, 100u).description(""))
        ->type_name("0-100")
        ->capture_default_str();
}

// The value is an exponent, not a factor: 1 leaves half the pixels, 2 a quarter and 4 one
// sixteenth. Fractions such as 0.5 are accepted.
void AddDownscale(CLI::App& app, std::string const& name, float& downscale, std::string const& help) {
    app.add_option(name, downscale, help)
        ->check(CLI::Range(0.0f, maxDownscale).description(""))
        ->type_name("0-4")
        ->capture_default_str();
}

struct FormatNames {
    std::string image;
    std::string video;
};

// params and formats must hold the defaults before this is called, since the help texts are built
// from them here and not when the help is printed.
void AddConversionOptions(CLI::App& app, Params& params, FormatNames& formats) {
    AddFormat(
        app, "--image-format", formats.image, imageFormats,
        "Format of converted images: jpeg, png or none (images are left alone). JPEGs are 8-bit; a PNG is "
        "16-bit (RGB, RGBA with alpha, grey when monochrome) for sources deeper than 8 bits, else 8-bit");
    AddQuality(app, "--quality", params.imageQuality, "Image quality");
    AddDownscale(app, "--downscale", params.imageDownscale,
                 "Image downscale exponent from 0 to 4: each unit halves the pixel count, 0 keeps the size");
    // The ! makes the second name store false in the same variable. With TakeLast the last one
    // given wins: --keep-exif --strip-exif ends with false.
    app.add_flag("--keep-exif,!--strip-exif", params.keepEXIF,
                 std::string("Carry the EXIF metadata over, or drop it (default: ") +
                     (params.keepEXIF ? "--keep-exif" : "--strip-exif") + ")")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->capture_default_str();
    app.add_flag("--keep-hdr,!--no-hdr", params.keepHDR,
                 std::string("JPEG outputs of photos with an HDR gain map keep it as Ultra HDR JPEGs, or are "
                             "SDR only (default: ") +
                     (params.keepHDR ? "--keep-hdr" : "--no-hdr") + ")")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->capture_default_str();
    app.add_flag(
           "--motion-video,!--no-motion-video", params.keepMotionVideo,
           std::string("Motion photos keep their video: appended to JPEG outputs, beside PNG outputs in "
                       "the video format; or are stills only (default: ") +
               (params.keepMotionVideo ? "--motion-video" : "--no-motion-video") + ")")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->capture_default_str();
    AddFormat(app, "--video-format", formats.video, videoFormats,
              "Container of converted videos: mov, mp4 or none (videos are left alone)");
    AddQuality(app, "--video-quality", params.videoQuality, "Video quality, scales the bit rate");
    AddDownscale(app, "--video-downscale", params.videoDownscale,
                 "Video downscale exponent from 0 to 4: each unit halves the pixel count");
}

// A file manager's thumbnailer names its file by path or by file:// address.
std::string ToLocalPath(std::string& argument) {
    // Follows CLI11's rule for validators: a returned text is the error message, an empty one
    // means success. The argument is changed in place.
    std::optional<std::string> const path = FileURI::LocalPath(argument);
    if (!path) {
        return "not the address of a local file: " + argument;
    }
    argument = *path;
    return {};
}

// What a file manager's thumbnailer passes: the size it wants and the file to write.
void AddThumbnailOptions(CLI::App& app, Options& options, CLI::Option* thumbnail, CLI::Option* output) {
    // needs() makes --size without --thumbnail a usage error, and the range refuses a side of 0.
    app.add_option("--size", options.thumbnailSide, "Side of the square the thumbnail is fitted into")
        ->check(CLI::Range(1u, maxThumbnailSide).description(""))
        ->type_name("PIXELS")
        ->capture_default_str()
        ->needs(thumbnail);
    // A thumbnail goes either to this file or into --output, not both; Finish() checks that one of
    // them was given.
    app.add_option(
           "--output-file", options.thumbnailOutput,
           "Write the thumbnail to this file instead of into --output: a JPEG when it is named .jpg or "
           ".jpeg, else a PNG")
        ->type_name("FILE")
        ->needs(thumbnail)
        ->excludes(output);
}

// The files a command names, and the flag that asks for the version instead.
struct Commands {
    std::string infoFile;
    std::string thumbnailFile;
    bool version = false;
};

// Which command the arguments ask for, and whether it has everything it needs.
void Finish(Options& options, FormatNames const& formats, Commands const& commands) {
    // Typed names are found because the parser has already checked them against the same maps,
    // ignoring case.
    options.params.imageFormat = imageFormats.at(LowerCased(formats.image));
    options.params.videoFormat = videoFormats.at(LowerCased(formats.video));
    // The order ranks the commands: --version wins over --info, and both return before the checks
    // for inputs and a destination, which they do not need.
    if (commands.version) {
        options.mode = Options::Mode::Version;
        return;
    }
    if (!commands.infoFile.empty()) {
        options.mode = Options::Mode::Info;
        options.inputs = {commands.infoFile};
        return;
    }
    if (!commands.thumbnailFile.empty()) {
        options.mode = Options::Mode::Thumbnail;
        options.inputs = {commands.thumbnailFile};
    } else if (options.inputs.empty()) {
        // A plain conversion keeps the mode Options starts with. Inputs and destination are
        // checked by hand because --version and --info work without them. RequiredError is a
        // ParseError, so Parse() reports it like the parser's own errors.
        throw CLI::RequiredError("A FILE or FOLDER to convert");
    }
    // --output-file is accepted only with --thumbnail, so for a plain conversion nothing but
    // --output satisfies this.
    if (options.destination.empty() && options.thumbnailOutput.empty()) {
        throw CLI::RequiredError("--output");
    }
}

} // namespace

CommandLine::Result CommandLine::Parse(int argc, char const* const* argv, std::ostream& out,
                                       std::ostream& err) {
    CLI::App app{description, "heicconv"};
    app.formatter(std::make_shared<HelpFormatter>(usages));
    app.footer(examples);

    // The options added below keep references to these records, which therefore have to live until
    // the parse is over.
    Options options;
    options.params = DefaultParams();
    Commands commands;
    // The version of heicconv alone needs no library loaded; FFmpeg's versions come with --verbose.
    app.add_flag("--version", commands.version,
                 "Print the version; with --verbose also the FFmpeg libraries in use");

    // The returned pointers are kept where a later excludes() or needs() has to name the option;
    // app owns the options.
    auto* paths = app.add_option("PATH", options.inputs,
                                 "Files and folders to convert; folders are walked "
                                 "recursively for compatible files");
    auto* output =
        app.add_option("-o,--output", options.destination, "Destination folder")->type_name("FOLDER");
    app.add_flag("--mkdir", options.createDestination, "Create the destination folder when it is missing");
    auto* dryRun = app.add_flag("-n,--dry-run", options.dryRun,
                                "Print how many files would be converted and which, convert nothing");
    auto* quiet = app.add_flag("-q,--quiet", options.quiet, "Print only errors");
    app.add_flag("-v,--verbose", options.verbose,
                 "Also print FFmpeg's warnings and errors about the files; with --version, the FFmpeg "
                 "libraries in use")
        ->excludes(quiet);
    app.add_flag("--json", options.json,
                 "Print one JSON object per line for each file as it ends (source, state, outputs, reason, "
                 "notes, seconds), then one with the batch's summary");
    FormatNames formats{NameOf(imageFormats, options.params.imageFormat),
                        NameOf(videoFormats, options.params.videoFormat)};
    AddConversionOptions(app, options.params, formats);
    auto* thumbnail =
        app.add_option(
               "--thumbnail", commands.thumbnailFile,
               "Write the thumbnail the desktop window shows for a photo or a video, named by its path "
               "or its file:// address, into --output")
            ->type_name("FILE")
            ->transform(CLI::Validator(ToLocalPath, ""))
            ->excludes(paths, dryRun);
    AddThumbnailOptions(app, options, thumbnail, output);
    app.add_option("--info", commands.infoFile,
                   "Print the box tree of an ISO base media file (HEIC, HEIF, MOV, MP4)")
        ->type_name("FILE")
        ->excludes(paths, output, dryRun, thumbnail);

    try {
        app.parse(argc, argv);
        Finish(options, formats, commands);
    } catch (CLI::ParseError const& error) {
        // exit() prints help to out and returns 0 for it; errors go to err, and CLI11's various
        // nonzero codes are folded into BadUsage.
        int const status = app.exit(error, out, err);
        return {std::nullopt, status == 0 ? ExitStatus::Success : ExitStatus::BadUsage};
    }
    return {std::move(options), ExitStatus::Success};
}
