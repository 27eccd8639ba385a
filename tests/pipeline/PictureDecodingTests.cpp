#include "CodedHEIFBuilder.hpp"
#include "HEVCTestStreams.hpp"

#include "../TaskLog.hpp"

#include "HEIC/File.hpp"
#include "pipeline/OverlayComposition.hpp"
#include "pipeline/PictureDecoding.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <stdexcept>

namespace {

using namespace PipelineTests;
using HEIC::DecodedPicture;
using HEIC::PictureCanvas;

char const* const hevcAlpha = "urn:mpeg:hevc:2015:auxid:1";
char const* const cicpAlpha = "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";

// Losslessly coded test pictures, made once: colour pictures in 4:2:0 and alpha planes in grey, whose luma
// samples follow the same pattern, so that a plane turned like its picture equals the picture's luma.
class PictureDecoding : public testing::Test {
protected:
    void SetUp() override {
        av_log_set_level(AV_LOG_QUIET);
        if (!Picture(AV_PIX_FMT_YUV420P, 64, 48) || !Picture(AV_PIX_FMT_GRAY8, 64, 48)) {
            GTEST_SKIP() << "libx265 cannot encode the test pictures";
        }
    }

    // The coded picture of this layout and size (kept for the whole test program).
    static HEIC::TileBuffer const* Picture(AVPixelFormat format, int width, int height) {
        static std::map<std::tuple<int, int, int>, std::optional<HEIC::TileBuffer>> pictures;
        auto [entry, added] = pictures.try_emplace({format, width, height});
        if (added) {
            entry->second =
                EncodeSyntheticPicture({format, width, height, AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG});
        }
        return entry->second ? &*entry->second : nullptr;
    }

    static unsigned Sample(AVPixelFormat format, int width, int height, int plane, int x, int y) {
        return SyntheticSample({format, width, height}, plane, x, y);
    }

    static DecodedPicture Decode(CodedHEIFBuilder const& builder, std::uint32_t itemID,
                                 bool ignoreRotation = false) {
        TemporaryFile const file(builder.Build());
        HEIC::File const opened(HEIC::Path(file.Path()));
        return HEIC::DecodeImageItem(opened, itemID, ignoreRotation);
    }

    static std::string Failure(CodedHEIFBuilder const& builder, std::uint32_t itemID) {
        try {
            Decode(builder, itemID);
        } catch (std::runtime_error const& error) {
            return error.what();
        }
        return "no failure";
    }
};

unsigned char At(PictureCanvas const& canvas, std::uint32_t x, std::uint32_t y) {
    return canvas.planeY[std::size_t{y} * canvas.lumaStride + x];
}

void ExpectSameLuma(PictureCanvas const& a, PictureCanvas const& b) {
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    for (std::uint32_t y = 0; y < a.height; ++y) {
        for (std::uint32_t x = 0; x < a.width; ++x) {
            ASSERT_EQ(At(a, x, y), At(b, x, y)) << "at " << x << "," << y;
        }
    }
}

// The alpha plane is turned with the picture's `irot`, or left unturned with it when a kept EXIF
// orientation is to turn both; either alpha type is found.
TEST_F(PictureDecoding, AlphaPlaneIsTurnedLikeItsPicture) {
    struct {
        unsigned angle;
        bool ignoreRotation;
        char const* type;
    } const cases[] = {{0, false, hevcAlpha},
                       {1, false, cicpAlpha},
                       {2, false, hevcAlpha},
                       {3, false, hevcAlpha},
                       {1, true, hevcAlpha}};
    for (auto const& c : cases) {
        SCOPED_TRACE("angle " + std::to_string(c.angle) + (c.ignoreRotation ? " ignored" : ""));
        CodedHEIFBuilder builder;
        std::uint16_t const colour =
            builder.AddCoded(*Picture(AV_PIX_FMT_YUV420P, 64, 48), {MakeIROT(c.angle)});
        std::uint16_t const alpha = builder.AddCoded(*Picture(AV_PIX_FMT_GRAY8, 64, 48), {MakeAUXC(c.type)});
        builder.AddReference("auxl", alpha, {colour});
        DecodedPicture const picture = Decode(builder, colour, c.ignoreRotation);
        ASSERT_TRUE(picture.alpha);
        bool const turned = c.angle % 2 == 1 && !c.ignoreRotation;
        EXPECT_EQ(picture.colour.width, turned ? 48u : 64u);
        ExpectSameLuma(*picture.alpha, picture.colour);
        EXPECT_FALSE(picture.premultiplied);
    }
}

// An alpha plane may be a grid of its own; its tiles are placed like a picture's.
TEST_F(PictureDecoding, AlphaPlaneMayBeAGrid) {
    CodedHEIFBuilder builder;
    std::uint16_t const colour = builder.AddCoded(*Picture(AV_PIX_FMT_YUV420P, 64, 48));
    std::uint16_t const left = builder.AddCoded(*Picture(AV_PIX_FMT_GRAY8, 32, 48));
    std::uint16_t const right = builder.AddCoded(*Picture(AV_PIX_FMT_GRAY8, 32, 48));
    Bytes const gridDescription = {0, 0, 0, 1, 0, 64, 0, 48};
    std::uint16_t const grid = builder.AddDerived("grid", gridDescription, 64, 48, {MakeAUXC(hevcAlpha)});
    builder.AddReference("auxl", grid, {colour});
    builder.AddReference("dimg", grid, {left, right});
    DecodedPicture const picture = Decode(builder, colour);
    ASSERT_TRUE(picture.alpha);
    ASSERT_EQ(picture.alpha->width, 64u);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            ASSERT_EQ(At(*picture.alpha, x, y), Sample(AV_PIX_FMT_GRAY8, 32, 48, 0, x % 32, y))
                << "at " << x << "," << y;
        }
    }
}

// A smaller alpha plane is scaled to its picture.
TEST_F(PictureDecoding, SmallerAlphaPlaneIsScaledToThePicture) {
    CodedHEIFBuilder builder;
    std::uint16_t const colour = builder.AddCoded(*Picture(AV_PIX_FMT_YUV420P, 64, 48));
    std::uint16_t const alpha = builder.AddCoded(*Picture(AV_PIX_FMT_GRAY8, 32, 24), {MakeAUXC(hevcAlpha)});
    builder.AddReference("auxl", alpha, {colour});
    DecodedPicture const picture = Decode(builder, colour);
    ASSERT_TRUE(picture.alpha);
    EXPECT_EQ(picture.alpha->width, 64u);
    EXPECT_EQ(picture.alpha->height, 48u);
    EXPECT_NEAR(At(*picture.alpha, 20, 10), Sample(AV_PIX_FMT_GRAY8, 32, 24, 0, 10, 5), 12);
}

// Only a "prem" reference from the picture to its own alpha plane marks the colour premultiplied; other
// auxiliary images are no alpha plane.
TEST_F(PictureDecoding, PremultipliedByItsPremReference) {
    struct {
        char const* what;
        char const* type;
        bool prem, premToOther, alpha, premultiplied;
    } const cases[] = {{"straight", hevcAlpha, false, false, true, false},
                       {"premultiplied", hevcAlpha, true, false, true, true},
                       {"prem to another item", hevcAlpha, false, true, true, false},
                       {"depth map", "urn:mpeg:hevc:2015:auxid:2", true, false, false, false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        CodedHEIFBuilder builder;
        std::uint16_t const colour = builder.AddCoded(*Picture(AV_PIX_FMT_YUV420P, 64, 48));
        std::uint16_t const alpha = builder.AddCoded(*Picture(AV_PIX_FMT_GRAY8, 64, 48), {MakeAUXC(c.type)});
        builder.AddReference("auxl", alpha, {colour});
        if (c.prem || c.premToOther) {
            builder.AddReference("prem", colour, {c.prem ? alpha : colour});
        }
        DecodedPicture const picture = Decode(builder, colour);
        EXPECT_EQ(picture.alpha.has_value(), c.alpha);
        EXPECT_EQ(picture.premultiplied, c.premultiplied);
    }
}

// A picture is never written without the alpha plane it has.
TEST_F(PictureDecoding, UndecodableAlphaPlaneFailsNamingIt) {
    CodedHEIFBuilder builder;
    std::uint16_t const colour = builder.AddCoded(*Picture(AV_PIX_FMT_YUV420P, 64, 48));
    std::uint16_t const alpha = builder.AddDerived("hvc1", Bytes(64, 7), 64, 48, {MakeAUXC(hevcAlpha)});
    builder.AddReference("auxl", alpha, {colour});
    EXPECT_EQ(Failure(builder, colour), "Alpha plane item 2 cannot be decoded: No HEVC data");
}

// The canvas luma an overlay should have: the last layer covering a pixel shows, else the fill.
struct Layer {
    int width, height;
    std::int32_t x, y;
};

unsigned char ExpectedLuma(std::vector<Layer> const& layers, int x, int y, unsigned char fill) {
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        int const lx = x - layer->x, ly = y - layer->y;
        if (lx >= 0 && ly >= 0 && lx < layer->width && ly < layer->height) {
            return static_cast<unsigned char>(
                SyntheticSample({AV_PIX_FMT_YUV420P, layer->width, layer->height}, 0, lx, ly));
        }
    }
    return fill;
}

// Layers at negative offsets and ones reaching past the canvas are clipped to it; 32-bit fields carry
// offsets beyond 16 bits.
TEST_F(PictureDecoding, OverlayClipsLayersToTheCanvas) {
    struct {
        char const* what;
        bool wide;
        std::vector<Layer> layers;
    } const cases[] = {
        {"16-bit fields", false, {{32, 24, -10, -6}, {32, 24, 40, 30}, {32, 24, 20, 12}}},
        {"32-bit fields", true, {{32, 24, -70000, 0}, {32, 24, 50, -20}, {64, 48, 0, 100000}}},
        {"layer beyond every edge", false, {{64, 48, -8, -8}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        CodedHEIFBuilder builder;
        std::vector<std::uint16_t> layerIDs;
        std::vector<OverlayOffset> offsets;
        for (Layer const& layer : c.layers) {
            HEIC::TileBuffer const* coded = Picture(AV_PIX_FMT_YUV420P, layer.width, layer.height);
            ASSERT_NE(coded, nullptr);
            layerIDs.push_back(builder.AddCoded(*coded));
            offsets.push_back({layer.x, layer.y});
        }
        // Opaque red: full-range BT.601 luma 76.
        Bytes const description = MakeOverlayDescription(c.wide, {0xFFFF, 0, 0, 0xFFFF}, 60, 40, offsets);
        std::uint16_t const overlay = builder.AddDerived("iovl", description, 60, 40);
        builder.AddReference("dimg", overlay, layerIDs);
        DecodedPicture const picture = Decode(builder, overlay);
        ASSERT_EQ(picture.colour.width, 60u);
        ASSERT_EQ(picture.colour.height, 40u);
        EXPECT_FALSE(picture.alpha);
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 60; ++x) {
                ASSERT_NEAR(At(picture.colour, x, y), ExpectedLuma(c.layers, x, y, 76), 1)
                    << "at " << x << "," << y;
            }
        }
    }
}

// A layer with an alpha plane is blended into what lies below it: straight colour is weighed by its alpha,
// premultiplied colour (over black) is already what shows.
TEST_F(PictureDecoding, OverlayBlendsALayerThroughItsAlpha) {
    for (bool const premultiplied : {false, true}) {
        SCOPED_TRACE(premultiplied ? "premultiplied" : "straight");
        CodedHEIFBuilder builder;
        std::uint16_t const layer = builder.AddCoded(*Picture(AV_PIX_FMT_YUV420P, 32, 24));
        std::uint16_t const alpha =
            builder.AddCoded(*Picture(AV_PIX_FMT_GRAY8, 32, 24), {MakeAUXC(hevcAlpha)});
        builder.AddReference("auxl", alpha, {layer});
        if (premultiplied) {
            builder.AddReference("prem", layer, {alpha});
        }
        std::uint16_t const overlay = builder.AddDerived(
            "iovl", MakeOverlayDescription(false, {0, 0, 0, 0xFFFF}, 40, 30, {{4, 2}}), 40, 30);
        builder.AddReference("dimg", overlay, {layer});
        DecodedPicture const picture = Decode(builder, overlay);
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 32; ++x) {
                unsigned const a = Sample(AV_PIX_FMT_GRAY8, 32, 24, 0, x, y);
                unsigned const luma = Sample(AV_PIX_FMT_YUV420P, 32, 24, 0, x, y);
                unsigned const expected = premultiplied ? luma : (luma * a + 127) / 255;
                ASSERT_NEAR(At(picture.colour, x + 4, y + 2), expected, 1) << "at " << x << "," << y;
            }
        }
    }
}

// A fill colour that is not opaque makes an overlay with alpha: the fill's where no layer lies, the layers'
// coverage over it where they lie. The overlay's rotation turns the alpha plane too.
TEST_F(PictureDecoding, TranslucentFillGivesTheOverlayAlpha) {
    for (unsigned const angle : {0u, 2u}) {
        SCOPED_TRACE("angle " + std::to_string(angle));
        CodedHEIFBuilder builder;
        std::uint16_t const opaque = builder.AddCoded(*Picture(AV_PIX_FMT_YUV420P, 32, 24));
        std::uint16_t const translucent = builder.AddCoded(*Picture(AV_PIX_FMT_YUV420P, 32, 24));
        std::uint16_t const alpha =
            builder.AddCoded(*Picture(AV_PIX_FMT_GRAY8, 32, 24), {MakeAUXC(hevcAlpha)});
        builder.AddReference("auxl", alpha, {translucent});
        std::uint16_t const overlay = builder.AddDerived(
            "iovl", MakeOverlayDescription(false, {0, 0, 0, 0x8080}, 80, 30, {{0, 0}, {40, 6}}), 80, 30,
            {MakeIROT(angle)});
        builder.AddReference("dimg", overlay, {opaque, translucent});
        DecodedPicture const picture = Decode(builder, overlay);
        ASSERT_TRUE(picture.alpha);
        ASSERT_EQ(picture.alpha->width, 80u);
        for (std::uint32_t y = 0; y < 30; ++y) {
            for (std::uint32_t x = 0; x < 80; ++x) {
                // The position in the unturned overlay.
                std::uint32_t const ux = angle == 0 ? x : 79 - x, uy = angle == 0 ? y : 29 - y;
                bool const inOpaque = ux < 32 && uy < 24;
                bool const inTranslucent = ux >= 40 && ux < 72 && uy >= 6;
                unsigned const layerAlpha =
                    inTranslucent ? Sample(AV_PIX_FMT_GRAY8, 32, 24, 0, ux - 40, uy - 6) : 0;
                unsigned const expected = inOpaque ? 255
                                          : inTranslucent
                                              ? (layerAlpha * 255 + 128 * (255 - layerAlpha) + 127) / 255
                                              : 128;
                ASSERT_NEAR(At(*picture.alpha, x, y), expected, 1) << "at " << x << "," << y;
            }
        }
    }
}

// The overlay's own rotation turns the composed canvas.
TEST_F(PictureDecoding, OverlayIsTurnedByItsOwnRotation) {
    auto const build = [](std::vector<Bytes> const& properties) {
        CodedHEIFBuilder builder;
        std::uint16_t const layer = builder.AddCoded(*Picture(AV_PIX_FMT_YUV420P, 32, 24));
        std::uint16_t const overlay = builder.AddDerived(
            "iovl", MakeOverlayDescription(false, {0, 0xFFFF, 0, 0xFFFF}, 40, 30, {{-3, 5}}), 40, 30,
            properties);
        builder.AddReference("dimg", overlay, {layer});
        return Decode(builder, overlay);
    };
    DecodedPicture const upright = build({});
    DecodedPicture const turned = build({MakeIROT(2)});
    ASSERT_EQ(turned.colour.width, 40u);
    for (std::uint32_t y = 0; y < 30; ++y) {
        for (std::uint32_t x = 0; x < 40; ++x) {
            ASSERT_EQ(At(turned.colour, x, y), At(upright.colour, 39 - x, 29 - y)) << "at " << x << "," << y;
        }
    }
}

// A missing or undecodable layer, or a description that does not fit the overlay, fails the overlay with
// a message naming the item.
TEST_F(PictureDecoding, BrokenOverlaysFailNamingTheItem) {
    Bytes const one = MakeOverlayDescription(false, {0, 0, 0, 0xFFFF}, 40, 30, {{0, 0}});
    Bytes const two = MakeOverlayDescription(false, {0, 0, 0, 0xFFFF}, 40, 30, {{0, 0}, {1, 1}});
    Bytes newer = two;
    newer[0] = 1;
    Bytes const huge = MakeOverlayDescription(true, {0, 0, 0, 0xFFFF}, 100000, 100000, {{0, 0}});
    struct {
        char const* what;
        Bytes description;
        bool missingLayer, undecodableLayer;
        std::string message;
    } const cases[] = {
        {"missing layer", two, true, false, "Overlay layer item 9 is missing"},
        {"undecodable layer", two, false, true, "Overlay layer item 2 cannot be decoded: No HEVC data"},
        {"too few offsets", one, true, false,
         "Overlay item 2: Overlay description holds 1 offsets for 2 layers"},
        {"other version", newer, false, false,
         "Overlay item 2: Overlay description of version 1 is not supported"},
        {"truncated", Bytes{0, 0, 0, 0}, false, false, "Overlay item 2: Overlay description is truncated"},
        {"canvas beyond the limit", huge, false, false,
         "Overlay item 2: Image of 10000000000 pixels exceeds the limit of 1073741824 pixels"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        CodedHEIFBuilder builder;
        std::vector<std::uint16_t> layers = {builder.AddCoded(*Picture(AV_PIX_FMT_YUV420P, 32, 24))};
        if (c.undecodableLayer) {
            layers.push_back(builder.AddDerived("hvc1", Bytes(64, 7), 32, 24));
        }
        if (c.missingLayer) {
            layers.push_back(9);
        }
        std::uint16_t const overlay = builder.AddDerived("iovl", c.description, 40, 30);
        builder.AddReference("dimg", overlay, layers);
        EXPECT_EQ(Failure(builder, overlay), c.message);
    }
}

// The address space this process has mapped, from /proc.
std::uint64_t MappedBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) {
            return std::stoull(line.substr(7)) * 1024;
        }
    }
    return 0;
}

// A grid that places one tile everywhere, and an overlay that lays one layer twice, read and decode that
// tile once, and every place gets its samples.
TEST_F(PictureDecoding, ATileReferencedAtSeveralPlacesIsDecodedOnce) {
    CodedHEIFBuilder builder;
    std::uint16_t const tile = builder.AddCoded(*Picture(AV_PIX_FMT_YUV420P, 32, 24));
    std::uint16_t const grid = builder.AddDerived("grid", {0, 0, 1, 1, 0, 64, 0, 48}, 64, 48);
    builder.AddReference("dimg", grid, {tile, tile, tile, tile});
    std::uint16_t const overlay = builder.AddDerived(
        "iovl", MakeOverlayDescription(false, {0, 0, 0, 0xFFFF}, 64, 24, {{0, 0}, {32, 0}}), 64, 24);
    builder.AddReference("dimg", overlay, {tile, tile});
    for (auto const& [itemID, height] : {std::pair{grid, 48U}, std::pair{overlay, 24U}}) {
        SCOPED_TRACE(itemID == grid ? "grid" : "overlay");
        DecodedPicture picture;
        std::vector<std::string> const log = TaskLog::LoggedBy([&] { picture = Decode(builder, itemID); });
        EXPECT_EQ(
            std::count_if(log.begin(), log.end(),
                          [](std::string const& line) { return line.rfind("Initializing the ", 0) == 0; }),
            1);
        ASSERT_EQ(picture.colour.width, 64u);
        ASSERT_EQ(picture.colour.height, height);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < 64; ++x) {
                ASSERT_EQ(At(picture.colour, x, y), Sample(AV_PIX_FMT_YUV420P, 32, 24, 0, x % 32, y % 24))
                    << "at " << x << "," << y;
            }
        }
    }
}

// Decodes the item in a child process that may map only 128 MiB more than this one: 0 when the decoding
// fails with the pixel limit's message, 1 for any other failure, 2 when it runs out of memory, 3 when the
// picture decodes.
int DecodeWithLittleMemory(CodedHEIFBuilder const& builder, std::uint32_t itemID) {
    TemporaryFile const file(builder.Build());
    pid_t const child = fork();
    if (child == 0) {
        rlimit const limit{MappedBytes() + (std::uint64_t{128} << 20), RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
        try {
            HEIC::File const opened(HEIC::Path(file.Path()));
            HEIC::DecodeImageItem(opened, itemID, false);
            _exit(3);
        } catch (std::bad_alloc const&) {
            _exit(2);
        } catch (std::runtime_error const& error) {
            _exit(std::string(error.what()).find("exceeds the limit of") != std::string::npos ? 0 : 1);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A small file whose grid references one tile tens of thousands of times is refused on what it declares,
// before a copy of any tile is read: whether the grid itself declares the size of all those tiles or a
// small one.
TEST_F(PictureDecoding, AGridOfOneTileReferencedOverAndOverIsRefusedBeforeItsTilesAreRead) {
    HEIC::TileBuffer const* tile = Picture(AV_PIX_FMT_YUV420P, 256, 256);
    ASSERT_NE(tile, nullptr);
    std::uint32_t const rows = 255, columns = 256;
    for (auto const& [width, height] : {std::pair{columns * 256, rows * 256}, std::pair{256U, 256U}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        CodedHEIFBuilder builder;
        std::uint16_t const coded = builder.AddCoded(*tile);
        Bytes description = {0, 1, static_cast<std::uint8_t>(rows - 1),
                             static_cast<std::uint8_t>(columns - 1)};
        for (std::uint32_t const side : {width, height}) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                description.push_back(static_cast<std::uint8_t>(side >> shift));
            }
        }
        std::uint16_t const grid = builder.AddDerived("grid", description, width, height);
        builder.AddReference("dimg", grid, std::vector<std::uint16_t>(std::size_t{rows} * columns, coded));
        builder.SetPrimary(grid);
        EXPECT_EQ(DecodeWithLittleMemory(builder, grid), 0);
    }
}

} // namespace
