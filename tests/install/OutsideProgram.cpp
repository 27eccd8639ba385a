// A program outside the tree that uses the installed conversion library through its umbrella header.
#include <HEIC/HEIC.hpp>

#include <cstdio>
#include <string>

namespace {

// Decides the exit status, so whatever runs the program can tell a failure without reading its
// output.
int failures = 0;

// Goes on after a failure, so one run reports every check that fails.
void Check(bool condition, char const* what) {
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

} // namespace

int main() {
    HEIC::Path const path("/in/IMG_0001.HEIC");
    Check(path.GetName() == "IMG_0001.HEIC" && path.GetExtension() == "HEIC",
          "Path parses name and extension");

    // MakeOutputPath takes both formats as plain integers, hence the casts. The .HEIC path gets
    // the image format's extension, jpg, and the video format leaves no trace in the result.
    std::int32_t imageFormat =
        static_cast<std::int32_t>(HEIC::Converter::ConversionParams::ImageFormat::JPEG);
    std::int32_t videoFormat = static_cast<std::int32_t>(HEIC::Converter::ConversionParams::VideoFormat::MOV);
    Check(HEIC::MakeOutputPath(path.GetPath(), "/out", imageFormat, videoFormat) == "/out/IMG_0001.jpg",
          "MakeOutputPath names the image output");

    std::string logged;
    HEIC::Task task([] { HEIC::Task::Log("hello from the task"); });
    // The handler is set before Start, so it is in place when the task logs.
    task.SetMessageHandler([&](std::string const& message) { logged = message; });
    task.Start();
    // The message is read only after the task has ended.
    task.Join();
    Check(logged == "hello from the task", "Task runs and logs");

    HEIC::Converter converter;
    HEIC::Converter::ConversionParams params;
    params.imageFormat = static_cast<std::int32_t>(HEIC::Converter::ConversionParams::ImageFormat::JPEG);
    std::size_t const count = converter.Convert({HEIC::Path("/in/a.heic"), HEIC::Path("/in/b.txt")},
                                                HEIC::Path("/out"), params, false);
    // Of the two paths, only the .heic one counts.
    Check(count == 1, "Converter counts the convertible files");

    if (failures == 0) {
        std::printf("1 passed, 0 failed\n");
    }
    return failures == 0 ? 0 : 1;
}
