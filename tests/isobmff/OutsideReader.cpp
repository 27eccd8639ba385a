// A program outside the tree that reads corpus files through the installed ISO media reader, the way a
// user of the library does: one umbrella header, the parser and the root's description.
#include <ISOBMFF/ISOBMFF.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {
constexpr int skipped = 77;

bool DescribesFrom(const std::filesystem::path& path) {
    ISOBMFF::Parser parser;
    parser.SetOption(ISOBMFF::Parser::ParseOptions::SkipMediaDataPayload);
    ISOBMFF::BinaryFileStream stream(path.string());
    try {
        parser.Parse(stream);
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "FAILED: %s: %s\n", path.c_str(), error.what());
        return false;
    }
    const std::string text = parser.GetParsedFile()->DescriptionText();
    std::printf("%s\n", text.substr(0, text.find('\n')).c_str());
    const bool described = text.rfind("[ ISOBMFF::File ]\n{\n    [ ", 0) == 0;
    if (!described) {
        std::fprintf(stderr, "FAILED: %s: unexpected description\n", path.c_str());
    }
    return described;
}
} // namespace

int main() {
    const char* corpus = std::getenv("HEIC_CORPUS_DIR");
    if (corpus == nullptr || !std::filesystem::is_directory(corpus)) {
        std::printf("no corpus folder: skipped\n");
        return skipped;
    }
    int passed = 0;
    int failed = 0;
    for (const char* name : {"images/iphone8plus-portrait-arrow.heic", "images/sony-a7siii-10bit-422.hif",
                             "videos/hevc-1080p30-aac.mov", "videos/hevc-720p-10bit.mp4"}) {
        ++(DescribesFrom(std::filesystem::path(corpus) / name) ? passed : failed);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
