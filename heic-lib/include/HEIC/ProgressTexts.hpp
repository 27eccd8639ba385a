#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace HEIC {

// The texts the converter reports, which the front ends read back: a progress message is "NAME - STATUS",
// and a file's last message says whether it converted; the batch's failure text names each failed file.
namespace ProgressTexts {

inline constexpr std::string_view separator = " - ";

// The last status of a converted video and of a converted image.
inline constexpr std::string_view videoSucceeded = "Successful";
inline constexpr std::string_view imageSucceeded = "Conversion successful";
// The last status of a failed video, of a failed image, and of a failed JPEG input, which has always been
// spelt with a capital F.
inline constexpr std::string_view videoFailed = "Failed";
inline constexpr std::string_view imageFailed = "Conversion failed";
inline constexpr std::string_view jpegInputFailed = "Conversion Failed";

// After the status of a file whose HDR was rendered as SDR, the running ones as well as the last.
inline constexpr std::string_view hdrConversionNote = " (HDR converted to SDR)";
// After the status of a motion photo whose video its output does not carry or have beside it.
inline constexpr std::string_view motionVideoLeftOutNote = " (motion photo video left out)";
// After the status of a spatial (MV-HEVC) video, whose base view alone was converted.
inline constexpr std::string_view secondViewNote = " (second view of the spatial video left out)";

// After the status of a video whose timed metadata tracks of these sample entry types could not be kept:
// " (metadata tracks left out: mebx, gpmd)"; nothing when every track was kept.
inline std::string LeftOutTracksNote(std::vector<std::string> const& sampleEntries) {
    std::string note;
    for (std::string const& entry : sampleEntries) {
        note += (note.empty() ? " (metadata tracks left out: " : ", ") + entry;
    }
    return note.empty() ? note : note + ")";
}

// The failure text: "Failed to convert NAME: REASON" for one file; for several, their count and one
// "  - NAME: REASON" line each.
inline constexpr std::string_view failedToConvert = "Failed to convert ";
inline constexpr std::string_view listedFailure = "  - ";
inline constexpr std::string_view reasonSeparator = ": ";

// "NAME - STATUS".
inline std::string Message(std::string const& name, std::string_view status) {
    return name + std::string(separator) + std::string(status);
}

} // namespace ProgressTexts

} // namespace HEIC
