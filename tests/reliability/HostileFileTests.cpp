// Small files that declare or reference far more than they hold are refused before their tiles are read:
// each one is converted in a child process whose address space is capped, and must fail (or leave its part
// out) with a text naming the limit, in little memory and time.
#include "CodedHEIFBuilder.hpp"
#include "HEIFFixture.hpp"
#include "HEVCTestStreams.hpp"

#include "HEIC/Converter.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace PipelineTests;

namespace {

constexpr std::uint32_t tileSide = 64;
// A tile stream of 96 KB (a start code, then filler) that is never decoded: the limits refuse the picture
// before any tile is read. Stored as one NAL unit behind its length, it takes one byte more.
constexpr std::uint32_t tileBytes = 96 * 1024;
constexpr std::uint64_t storedTileBytes = tileBytes + 1;

HEIC::TileBuffer FillerTile(std::uint32_t width = tileSide, std::uint32_t height = tileSide) {
    HEIC::TileBuffer tile;
    tile.first.width = width;
    tile.first.height = height;
    tile.first.size = tileBytes;
    tile.second.reset(static_cast<unsigned char*>(std::malloc(tileBytes)));
    std::fill_n(tile.second.get(), tileBytes, 0x5A);
    std::copy_n(std::array<unsigned char, 3>{0, 0, 1}.data(), 3, tile.second.get());
    return tile;
}

std::vector<std::uint16_t> Repeated(std::uint16_t itemID, std::size_t count) {
    return std::vector<std::uint16_t>(count, itemID);
}

// A grid (item 1) of columns x rows places, referencing the 64x64 filler tile (item 2) `references` times.
CodedHEIFBuilder Grid(std::uint32_t columns, std::uint32_t rows, std::size_t references) {
    CodedHEIFBuilder builder;
    builder.AddDerived("grid", Bytes(8, 0), columns * tileSide, rows * tileSide);
    builder.AddCoded(FillerTile());
    builder.AddReference("dimg", 1, Repeated(2, references));
    return builder;
}

std::optional<Bytes> RepeatedTileGrid() {
    return Grid(256, 255, 256 * 255).Build();
}

std::optional<Bytes> HugeDeclaredGrid() {
    CodedHEIFBuilder builder;
    builder.AddDerived("grid", Bytes(8, 0), 60000, 60000);
    builder.AddCoded(FillerTile());
    builder.AddReference("dimg", 1, Repeated(2, 2));
    return builder.Build();
}

std::optional<Bytes> HugeDeclaredTile() {
    CodedHEIFBuilder builder;
    builder.AddCoded(FillerTile(65535, 65535));
    return builder.Build();
}

// Two reference boxes from the grid, which add up to more references than a grid can lay out.
std::optional<Bytes> TooManyReferences() {
    CodedHEIFBuilder builder = Grid(256, 256, 40000);
    builder.AddReference("dimg", 1, Repeated(2, 40000));
    return builder.Build();
}

// A grid (item 1) of 250 columns over `tiles` distinct tile items, tile n stored as the extent of the
// filler's bytes that extentOf(n) gives.
Bytes GridOfDistinctTiles(std::uint16_t tiles, std::function<Extent(std::uint16_t)> const& extentOf) {
    std::vector<ItemInfo> infos{{1, "grid"}};
    std::vector<ItemLocation> locations{{1, 1, 0, {{0, 8}}}};
    std::vector<Association> associations{{1, {3}}};
    Reference grid{"dimg", 1, {}};
    for (std::uint16_t n = 0; n < tiles; ++n) {
        auto const id = static_cast<std::uint16_t>(2 + n);
        infos.push_back({id, "hvc1"});
        locations.push_back({id, 1, 0, {extentOf(n)}});
        associations.push_back({id, {1, 2}});
        grid.to.push_back(id);
    }
    Bytes const meta = MakeFullBox(
        "meta", 0, 0,
        Join({MakeHDLR(), MakePITM(1), MakeIINF(infos), MakeILOC(locations), MakeReferences(0, {grid}),
              MakeIPRP({MakeBox("hvcC", Bytes(23, 0)), MakeISPE(tileSide, tileSide),
                        MakeISPE(250 * tileSide, tiles / 250 * tileSide)},
                       associations),
              MakeBox("idat", Bytes(tileBytes, 0x5A))}));
    return Join({MakeFTYP("heic", {"mif1", "heic"}), meta});
}

// A thousand distinct tile items over the same bytes: each is read once, and together they hold far more
// than the file.
std::optional<Bytes> TilesOverOneExtent() {
    return GridOfDistinctTiles(1000, [](std::uint16_t) { return Extent{0, tileBytes}; });
}

// 30,000 tile items of a byte each, which nothing refuses until they turn out to hold no stream: a file
// of that many items is searched in linear time (0.5 s, 5 s under the address sanitizer), not once per
// item (87 s).
std::optional<Bytes> ManyTinyTiles() {
    return GridOfDistinctTiles(30000, [](std::uint16_t n) { return Extent{n % tileBytes, 1}; });
}

// An overlay of one filler layer laid 20,000 times.
std::optional<Bytes> OverlayOfRepeatedLayer() {
    CodedHEIFBuilder builder;
    std::vector<OverlayOffset> const offsets(20000, OverlayOffset{0, 0});
    builder.AddDerived("iovl", MakeOverlayDescription(false, {0, 0, 0, 0xFFFF}, 1024, 1024, offsets), 1024,
                       1024);
    builder.AddCoded(FillerTile());
    builder.AddReference("dimg", 1, Repeated(2, offsets.size()));
    return builder.Build();
}

// A real 64x64 primary picture (item 1) beside a grid (item 2, of these properties) of side x side places,
// every one of them the filler tile (item 3); nothing when libx265 cannot make the picture.
std::optional<CodedHEIFBuilder> PictureBesideRepeatedGrid(std::uint32_t side,
                                                          std::vector<Bytes> const& properties) {
    std::optional<HEIC::TileBuffer> const picture =
        EncodeSyntheticPicture({AV_PIX_FMT_YUV420P, static_cast<int>(tileSide), static_cast<int>(tileSide)});
    if (!picture) {
        return std::nullopt;
    }
    CodedHEIFBuilder builder;
    builder.AddCoded(*picture);
    builder.AddDerived("grid", Bytes(8, 0), side * tileSide, side * tileSide, properties);
    builder.AddCoded(FillerTile());
    builder.AddReference("dimg", 2, Repeated(3, std::size_t{side} * side));
    return builder;
}

// The grid is the picture's alpha plane.
std::optional<Bytes> AlphaOfRepeatedTiles() {
    std::optional<CodedHEIFBuilder> builder =
        PictureBesideRepeatedGrid(255, {MakeAUXC("urn:mpeg:mpegB:cicp:systems:auxiliary:alpha")});
    if (builder) {
        builder->AddReference("auxl", 2, {1});
    }
    return builder ? std::optional<Bytes>(builder->Build()) : std::nullopt;
}

// The grid is the picture's thumbnail item: the thumbnailer refuses it and makes the thumbnail from the
// primary picture instead.
std::optional<Bytes> ThumbnailItemOfRepeatedTiles() {
    std::optional<CodedHEIFBuilder> builder = PictureBesideRepeatedGrid(255, {});
    if (builder) {
        builder->AddReference("thmb", 2, {1});
    }
    return builder ? std::optional<Bytes>(builder->Build()) : std::nullopt;
}

// The grid is the picture's Apple HDR gain map (its headroom in the XMP item 4 that describes it), which
// is left out with the limit's text while the picture converts.
std::optional<Bytes> GainMapOfRepeatedTiles() {
    std::optional<CodedHEIFBuilder> builder =
        PictureBesideRepeatedGrid(128, {MakeAUXC("urn:com:apple:photo:2020:aux:hdrgainmap")});
    if (!builder) {
        return std::nullopt;
    }
    std::string const xmp = "<rdf:Description HDRGainMap:HDRGainMapHeadroom=\"2.5\"/>";
    builder->AddItem("mime", Bytes(xmp.begin(), xmp.end()), "application/rdf+xml");
    builder->AddReference("auxl", 2, {1});
    builder->AddReference("cdsc", 4, {2});
    return builder->Build();
}

// The limits' texts, as the conversion reports them.
std::string PixelLimit(std::uint64_t pixels) {
    return "Image of " + std::to_string(pixels) + " pixels exceeds the limit of 1073741824 pixels";
}

std::string ReferencedBytes(std::uint64_t references) {
    return "Picture references " + std::to_string(references * storedTileBytes) +
           " bytes of coded data, more than the limit of 1073741824 bytes";
}

struct HostileCase {
    char const* name;
    std::function<std::optional<Bytes>()> make;
    // What the file's failure or notes say.
    std::string expected;
    bool thumbnail = false;
};

// Test names carry the case's name, not its bytes.
void PrintTo(HostileCase const& hostileCase, std::ostream* stream) {
    *stream << hostileCase.name;
}

// What a child process reports of one conversion, and what it cost.
struct ChildRun {
    std::string outcome;
    long peakKiB = 0;
    double seconds = 0;
};

// The failure text of the conversion (or "converted"), followed by the file's notes, one a line.
std::string ConvertFile(fs::path const& source, fs::path const& out, bool thumbnail) {
    HEIC::Converter converter;
    std::string notes;
    converter.SetFileCallback([&notes](HEIC::Converter::FileReport const& report) {
        if (report.HasEnded()) {
            for (std::string const& note : report.notes) {
                notes += "\n" + note;
            }
        }
    });
    HEIC::Converter::ConversionParams params;
    params.imageFormat = HEIC::Converter::ConversionParams::jpeg;
    params.imageQuality = 90;
    params.keepHDR = true;
    try {
        if (thumbnail) {
            converter.ExtractThumbnail(HEIC::Path(source.string()), HEIC::Path(out.string()), params, 96);
        } else {
            converter.Convert({HEIC::Path(source.string())}, HEIC::Path(out.string()), params, true);
        }
    } catch (std::exception const& error) {
        return error.what() + notes;
    }
    return "converted" + notes;
}

// The address space the process has mapped so far, in bytes.
rlim_t MappedBytes() {
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Converts in a forked child whose address space may grow by 1 GiB at most, so that a file that is read
// into gigabytes fails there instead of taking the machine's memory.
ChildRun RunInChild(fs::path const& source, fs::path const& out, bool thumbnail) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return {"no pipe"};
    }
    auto const start = std::chrono::steady_clock::now();
    pid_t const child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        rlim_t const most = MappedBytes() + (rlim_t{1} << 30);
        rlimit const limit{most, most};
        setrlimit(RLIMIT_AS, &limit);
        std::string const outcome = ConvertFile(source, out, thumbnail);
        ssize_t const written = write(pipeEnds[1], outcome.data(), outcome.size());
        _exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
    }
    close(pipeEnds[1]);
    ChildRun run;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        run.outcome.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.outcome += "\nchild ended with status " + std::to_string(status);
    }
    return run;
}

class HostileFileTests : public testing::TestWithParam<HostileCase> {};

} // namespace

TEST_P(HostileFileTests, AreRefusedInLittleMemoryAndTime) {
    std::optional<Bytes> const content = GetParam().make();
    if (!content) {
        GTEST_SKIP() << "libx265 cannot encode the test picture";
    }
    TemporaryFile const hostile(*content);
    // Nothing of the hostile file is large on disk.
    ASSERT_LT(fs::file_size(hostile.Path()), 4u * 1024u * 1024u);
    fs::path const out = fs::temp_directory_path() / ("HostileFileTests-" + std::to_string(getpid()));
    fs::create_directories(out);
    ChildRun const run = RunInChild(hostile.Path(), out, GetParam().thumbnail);
    EXPECT_NE(run.outcome.find(GetParam().expected), std::string::npos) << run.outcome;
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own memory (shadow, quarantine) would be counted too.
    EXPECT_LT(run.peakKiB, 100 * 1024) << "peak resident memory";
#endif
    // A generous bound, for the sanitizers on a busy machine too: the refusals take milliseconds to a
    // second, where reading a file's items once per item took minutes.
    EXPECT_LT(run.seconds, 30.0);
    fs::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, HostileFileTests,
    testing::Values(
        HostileCase{"GridOfOneTileReferencedThroughout", RepeatedTileGrid, ReferencedBytes(256 * 255)},
        HostileCase{"ThumbnailOfThatGrid", RepeatedTileGrid, ReferencedBytes(256 * 255), true},
        HostileCase{"ThumbnailItemOfOneTileReferencedThroughout", ThumbnailItemOfRepeatedTiles, "converted",
                    true},
        HostileCase{"GridDeclaringAHugeSize", HugeDeclaredGrid, PixelLimit(60000ull * 60000)},
        HostileCase{"TileDeclaringAHugeSize", HugeDeclaredTile, PixelLimit(65535ull * 65535)},
        HostileCase{"GridOfMoreReferencesThanAGridLaysOut", TooManyReferences,
                    "Picture of 80000 references exceeds the limit of 65536 references"},
        HostileCase{"TilesStoredOverTheSameBytes", TilesOverOneExtent,
                    "Picture's items hold 98304000 bytes, more than the file's "},
        HostileCase{"ManyTinyTilesOfTheirOwn", ManyTinyTiles, "No HEVC data"},
        HostileCase{"OverlayOfOneLayerLaidThroughout", OverlayOfRepeatedLayer, ReferencedBytes(20000)},
        HostileCase{"AlphaPlaneOfOneTileReferencedThroughout", AlphaOfRepeatedTiles,
                    "Alpha plane item 2 cannot be decoded: " + ReferencedBytes(255 * 255)},
        HostileCase{"GainMapOfOneTileReferencedThroughout", GainMapOfRepeatedTiles,
                    "converted\nHDR gain map left out: " + ReferencedBytes(128 * 128)}),
    [](auto const& info) { return std::string(info.param.name); });
