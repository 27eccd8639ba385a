// Converts the photos and videos of a folder into another folder with the installed conversion library,
// printing the batch's progress and one line for each file as it ends:
//   convert-folder FOLDER DESTINATION
// Build it with: g++ ConvertFolder.cpp -o convert-folder $(pkg-config --cflags --libs heic)
#include <HEIC/HEIC.hpp>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The files below folder, walked recursively, whose extension the converter takes.
std::vector<HEIC::Path> CompatibleFilesIn(std::filesystem::path const& folder) {
    std::vector<HEIC::Path> files;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder)) {
        HEIC::Path path(entry.path().string());
        if (entry.is_regular_file() && HEIC::IsCompatibleExtension(path.GetExtension())) {
            files.push_back(path);
        }
    }
    return files;
}

HEIC::Converter::ConversionParams JpegAndMovParams() {
    HEIC::Converter::ConversionParams params;
    params.imageFormat = HEIC::Converter::ConversionParams::jpeg;
    params.imageQuality = 90;
    params.keepEXIF = true;
    params.videoFormat = HEIC::Converter::ConversionParams::mov;
    params.videoQuality = 70;
    return params;
}

// What became of one file, once it has ended.
void PrintOutcome(std::vector<HEIC::Path> const& files, HEIC::Converter::FileReport const& report) {
    using State = HEIC::Converter::FileReport::State;
    std::string const name = files[report.index].GetName();
    switch (report.state) {
    case State::Converted:
        std::printf("converted %s -> %s\n", name.c_str(), report.output.c_str());
        break;
    case State::Failed:
        std::printf("failed %s: %s\n", name.c_str(), report.reason.c_str());
        break;
    case State::Skipped:
        std::printf("skipped %s\n", name.c_str());
        break;
    case State::Cancelled:
        std::printf("cancelled %s\n", name.c_str());
        break;
    case State::Converting:
        break;
    }
}

// The callbacks run on the converter's worker threads, one call at a time, so they share these counters
// without a lock.
struct BatchProgress {
    std::size_t fileCount = 0;
    double percentOfFiles = 0.0;
    int lastPrinted = -1;

    // increment is in percent of one file.
    void Add(double increment) {
        percentOfFiles += increment;
        int const percent = static_cast<int>(percentOfFiles / static_cast<double>(fileCount));
        if (percent / 10 > lastPrinted / 10) {
            std::printf("progress %d%%\n", percent);
            lastPrinted = percent;
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER DESTINATION\n", argv[0]);
        return 2;
    }
    try {
        std::vector<HEIC::Path> const files = CompatibleFilesIn(argv[1]);
        BatchProgress progress{files.size()};
        HEIC::Converter converter;
        converter.SetProgressCallback([&](double increment, std::string const&) { progress.Add(increment); });
        converter.SetFileCallback([&](HEIC::Converter::FileReport const& report) {
            if (report.HasEnded() || report.state == HEIC::Converter::FileReport::State::Skipped) {
                PrintOutcome(files, report);
            }
        });
        HEIC::Converter::ConversionParams const params = JpegAndMovParams();
        std::printf("%zu of %zu files to convert\n",
                    converter.Convert(files, HEIC::Path(argv[2]), params, false), files.size());
        converter.Convert(files, HEIC::Path(argv[2]), params, true);
    } catch (std::exception const& error) {
        // The converter throws once at the end, listing the files that failed.
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
