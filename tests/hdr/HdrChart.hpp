#pragma once

// A measured HDR test chart: greys and the BT.709 primaries and secondaries at known shares of HDR reference
// white (203 cd/m2) and a 1000 cd/m2 highlight, coded from the BT.2100 formulas as BT.2020 PQ or HLG
// 10-bit YUV and encoded losslessly by libx265 with the colour in its VUI; and a reader of the pixels
// that an SDR rendering of it gives, as a display of gamma 2.2 shows them.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace HdrChart {

// SDR codes the chart as an SDR camera clip would be tagged: BT.601 (SMPTE 170M) primaries, transfer and
// matrix, the light through a 2.2 gamma, greys above white clipped.
enum class Transfer { PQ, HLG, SDR };

struct Patch {
    std::string name;
    // Display light in BT.709 primaries, relative to reference white.
    std::array<double, 3> light;
};

// The greys at 1, 5, 18, 50 and 100% of reference white, red, green, blue, yellow, cyan and magenta at
// reference white, and last the highlight.
std::vector<Patch> const& Patches();
inline constexpr std::size_t highlightIndex = 11;
inline constexpr std::size_t referenceWhiteIndex = 4;

// The 24 patches of the ColorChecker at their nominal sRGB colours (light relative to reference white at
// an exposure of 1), in the chart's order: the 18 colours, then white, the four greys and black.
std::vector<Patch> const& ColorCheckerPatches();
inline constexpr std::size_t colorCheckerWhiteIndex = 18;

inline constexpr int patchSize = 32;
inline constexpr int columns = 4;
inline constexpr int width = columns * patchSize;
inline constexpr int height = 4 * patchSize;
inline constexpr int colorCheckerHeight = 6 * patchSize;

// A Dolby Vision configuration box for the clip's sample entry.
struct DolbyVisionBox {
    // dvcC for profiles up to 7, dvvC for 8 to 10.
    std::string type = "dvvC";
    int profile = 8;
    // What the base layer is compatible with: 0 nothing, 1 HDR10, 2 SDR, 4 HLG.
    int compatibility = 4;
    // The sample entry's new type ("dvh1"), or empty to keep "hvc1".
    std::string entryType;
};

struct Options {
    Transfer transfer = Transfer::HLG;
    // The transfer, primaries and matrix stated in the VUI and the container; without them, only a Dolby
    // Vision box says what the pictures are.
    bool colourTags = true;
    std::optional<DolbyVisionBox> dolbyVision;
    // The content light level the stream states (cd/m2), none when 0.
    int maxContentLight = 0;
    // Stated only by the container (a `clli` box) rather than in the bitstream's SEI.
    bool contentLightInContainer = false;
    // The ColorChecker (colorCheckerHeight tall) in place of the test chart, its light times exposure.
    bool colorChecker = false;
    double exposure = 1.0;
    // Counter-clockwise angle of a display matrix.
    std::optional<double> rotation;
    int frames = 3;
    // The chroma sited on the top left luma sample and stated so, as BT.2020 streams often have it, rather
    // than left of the pair (unstated).
    bool topLeftChroma = false;
};

// Throws std::runtime_error when FFmpeg fails.
void WriteChart(std::filesystem::path const& path, Options const& options);

// The type of the first track's first sample entry, then the types of the boxes it holds ("hvc1", "hvcC",
// "dvvC").
std::vector<std::string> SampleEntryTypes(std::filesystem::path const& path);

// The chart as a HEIF still: one 10-bit HEVC picture (coded by libx265 with the colour in its VUI only
// when vuiColour is set) whose item declares BT.2020 and the transfer in an nclx colour property.
void WriteStillChart(std::filesystem::path const& path, Transfer transfer, bool vuiColour);

// The first picture of a JPEG or PNG file as 8-bit RGB, with the ICC profile its file carries.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> samples;
    std::vector<unsigned char> iccProfile;
};
RgbImage DecodeRgb(std::filesystem::path const& path);

// The light a display of gamma 2.2 shows for the pixel at (x, y).
std::array<double, 3> DisplayedLight(RgbImage const& image, int x, int y);

// The coded signal (0..1) of light through a 2.2 gamma, and CIELAB L*, a* and b* of linear BT.709 light
// relative to SDR white (D65).
double Signal(double light);
std::array<double, 3> Lab(std::array<double, 3> const& light);

// The 10-bit limited-range Y'CbCr sample of the chart for light (BT.709 primaries, relative to reference
// white), coded as the transfer codes it.
std::array<int, 3> ChartSample(std::array<double, 3> const& light, Transfer transfer);

// The centre of patch `index` in a picture of the chart's size.
std::array<int, 2> PatchCentre(std::size_t index);

// One decoded SDR frame as 8-bit 4:2:0 with its colour tags.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> y, u, v;
    bool fullRange = false;
};

struct Video {
    std::vector<Frame> frames;
    std::string range, primaries, transfer, matrix, chromaLocation;
};

// Every frame of the first video stream, converted to 8-bit 4:2:0 without changing its range.
Video DecodeVideo(std::filesystem::path const& path);

// The light a display of gamma 2.2 shows for the pixel at (x, y), decoding with the BT.709 matrix.
std::array<double, 3> DisplayedLight(Frame const& frame, int x, int y);

} // namespace HdrChart
