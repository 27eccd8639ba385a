/*
 * Every coded sample is computed on demand: the encoder asks for a plane position, which is mapped
 * to a patch, and that patch's light is turned into signal. WriteSaturatedStill encodes one or two
 * such pictures, adds them as items and, for two, ties them together with a derived item that
 * becomes the primary. The patch list, its order and the margin are shared with the functions that
 * report size and patch centres, so a reader of the file finds each colour where it was written.
 */
#include "SaturatedStill.hpp"

#include "CodedHEIFBuilder.hpp"
#include "HEVCTestStreams.hpp"

#include <fstream>
#include <optional>

namespace HdrChart {

namespace {

using namespace PipelineTests;
using Triple = std::array<double, 3>;

// The overlay's layers are the chart's halves, a gap of the fill colour between them and around them.
constexpr int layerWidth = saturatedWidth / 2;
constexpr int overlayMargin = 16;

// BT.2087 inverted: linear BT.2020 to linear BT.709.
Triple FromBT2020(Triple const& c) {
    // Colours outside BT.709 come out with negative components, which are kept: red {1, 0.03,
    // 0.03} at twice reference white gives about {3.28, -0.18, 0.02}.
    return {1.6605 * c[0] - 0.5876 * c[1] - 0.0728 * c[2], -0.1246 * c[0] + 1.1329 * c[1] - 0.0083 * c[2],
            -0.0182 * c[0] - 0.1006 * c[1] + 1.1187 * c[2]};
}

Patch Bt2020Patch(char const* name, Triple const& colour, double times) {
    return {std::string(name) + " x" + std::to_string(int(times)),
            FromBT2020({colour[0] * times, colour[1] * times, colour[2] * times})};
}

// The coded sample of plane at (x, y) of a tile whose left edge is at column left of the chart.
unsigned ChartPlaneSample(Transfer transfer, int left, int plane, int x, int y) {
    int const scale = plane == 0 ? 1 : 2;
    // Position is worked out in luma samples of the whole chart, so chroma coordinates are doubled
    // first. In the right tile, where left is layerWidth (four patches), x = 0 and y = 0 give
    // index 4 on every plane.
    std::size_t const index =
        std::size_t(y * scale / patchSize) * saturatedColumns + std::size_t((left + x * scale) / patchSize);
    return static_cast<unsigned>(ChartSample(SaturatedPatches()[index].light, transfer)[std::size_t(plane)]);
}

std::optional<HEIC::TileBuffer> EncodeTile(SaturatedStill const& still, int left, int tileWidth) {
    SyntheticPicture const picture{AV_PIX_FMT_YUV420P10LE,
                                   tileWidth,
                                   saturatedHeight,
                                   AVCOL_RANGE_MPEG,
                                   AVCOL_SPC_BT2020_NCL,
                                   [transfer = still.transfer, left](int plane, int x, int y) {
                                       return ChartPlaneSample(transfer, left, plane, x, y);
                                   }};
    return still.codec == StillCodec::HEVC ? EncodeSyntheticPicture(picture)
                                           : EncodeSyntheticAV1Picture(picture);
}

std::vector<Bytes> ColourProperties(Transfer transfer) {
    std::uint16_t const code = transfer == Transfer::PQ ? 16 : 18;
    // Primaries and matrix 9 are BT.2020's, and the closing zero byte says limited range; both
    // must agree with what EncodeTile gives the encoder.
    return {MakeBox("colr", Join({{'n', 'c', 'l', 'x'}, U16(9), U16(code), U16(9), {0x00}})),
            MakeFullBox("pixi", 0, 0, {3, 10, 10, 10})};
}

std::uint16_t AddTile(CodedHEIFBuilder& builder, SaturatedStill const& still, HEIC::TileBuffer const& tile) {
    std::vector<Bytes> const colour = ColourProperties(still.transfer);
    return still.codec == StillCodec::HEVC ? builder.AddCoded(tile, colour)
                                           : builder.AddAV1(tile, 10, colour);
}

} // namespace

std::vector<Patch> const& SaturatedPatches() {
    static std::vector<Patch> const patches = [] {
        std::vector<Patch> list = ColorCheckerPatches();
        // The eight extra patches fill the chart's last row after the 24 ColorChecker ones: x2 in
        // columns 0 to 3, x4 in columns 4 to 7. Each half therefore holds one strength.
        for (double const times : {2.0, 4.0}) {
            list.push_back(Bt2020Patch("BT.2020 red", {1.0, 0.03, 0.03}, times));
            list.push_back(Bt2020Patch("BT.2020 green", {0.03, 1.0, 0.03}, times));
            list.push_back(Bt2020Patch("BT.2020 blue", {0.03, 0.03, 1.0}, times));
            list.push_back(Bt2020Patch("BT.2020 magenta", {1.0, 0.03, 1.0}, times));
        }
        return list;
    }();
    return patches;
}

bool WriteSaturatedStill(std::filesystem::path const& path, SaturatedStill const& still) {
    CodedHEIFBuilder builder;
    std::vector<Bytes> const colour = ColourProperties(still.transfer);
    if (still.layout == StillLayout::Single) {
        std::optional<HEIC::TileBuffer> const tile = EncodeTile(still, 0, saturatedWidth);
        if (!tile) {
            return false;
        }
        builder.SetPrimary(AddTile(builder, still, *tile));
    } else {
        std::optional<HEIC::TileBuffer> const left = EncodeTile(still, 0, layerWidth);
        std::optional<HEIC::TileBuffer> const right = EncodeTile(still, layerWidth, layerWidth);
        // Checked before anything is added or the file is opened, so a failed encode leaves the
        // path untouched.
        if (!left || !right) {
            return false;
        }
        std::uint16_t const first = AddTile(builder, still, *left);
        std::uint16_t const second = AddTile(builder, still, *right);
        auto const [width, height] = SaturatedPictureSize(still.layout);
        Bytes const description =
            still.layout == StillLayout::Grid
                ? Join({{0, 0, 0, 1}, U16(saturatedWidth), U16(saturatedHeight)})
                : MakeOverlayDescription(
                      false, {0, 0, 0, 0xFFFF}, std::uint32_t(width), std::uint32_t(height),
                      {{overlayMargin, overlayMargin}, {2 * overlayMargin + layerWidth, overlayMargin}});
        std::uint16_t const derived =
            builder.AddDerived(still.layout == StillLayout::Grid ? "grid" : "iovl", description,
                               std::uint32_t(width), std::uint32_t(height), colour);
        // The order of the references places the pictures: the first is the left tile, or the
        // layer at the first overlay offset.
        builder.AddReference("dimg", derived, {first, second});
        builder.SetPrimary(derived);
    }
    Bytes const file = builder.Build();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<char const*>(file.data()), std::streamsize(file.size()));
    return true;
}

std::array<int, 2> SaturatedPictureSize(StillLayout layout) {
    if (layout == StillLayout::Overlay) {
        // Three margins across (left, gap, right) but two down.
        return {saturatedWidth + 3 * overlayMargin, saturatedHeight + 2 * overlayMargin};
    }
    return {saturatedWidth, saturatedHeight};
}

std::array<int, 2> SaturatedPatchCentre(std::size_t index, StillLayout layout) {
    int const x = int(index % saturatedColumns) * patchSize + patchSize / 2;
    int const y = int(index / saturatedColumns) * patchSize + patchSize / 2;
    if (layout != StillLayout::Overlay) {
        return {x, y};
    }
    // Patches in the right layer lie past the gap too: index 3 moves right by 16, index 4 by 32.
    return {x + overlayMargin * (x < layerWidth ? 1 : 2), y + overlayMargin};
}

} // namespace HdrChart
