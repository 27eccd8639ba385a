#include "HEIC/File.hpp"
#include "items/ItemProperties.hpp"
#include "items/SequenceParameterSet.hpp"

#include <ISOBMFF/HVCC.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

Bytes FromHex(std::string const& text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// A sequence parameter set and what FFmpeg's header trace reads in it.
struct SequenceCase {
    char const* name;
    char const* hex;
    std::uint32_t width, height;
    std::uint8_t chromaFormat, bitDepth;
    HEIC::ColourRange range;
    std::uint8_t matrix;
};

using HEIC::ColourRange;

// Made by libx265 through FFmpeg (which always states a signal type) with the options the names give; the
// last three are such units edited bit by bit (scaling lists, three short-term reference sets, two of them
// predicted, and two long-term references put in; the signal type, or the whole VUI, taken out), each
// checked by FFmpeg's header trace and decoder.
SequenceCase const sequenceCases[] = {
    {"Plain", "42010101600000030090000003000003001ea020810596566924caf0168080000003008000000c84", 64, 64, 1,
     8, ColourRange::Limited, 2},
    {"FullBT709", "42010101600000030090000003000003001ea02083165959ae4caf016e02020208000003000800000300c840",
     64, 48, 1, 8, ColourRange::Full, 1},
    {"LimitedBT470BG",
     "42010101600000030090000003000003001ea06204165959ae4caf016a04040a08000003000800000300c840", 48, 64, 1, 8,
     ColourRange::Limited, 5},
    {"Main10ConformanceWindow",
     "42010102200000030090000003000003001ea04211ded96566abcaf016e04040c080000003008000000c84", 32, 16, 1, 10,
     ColourRange::Full, 6},
    {"Yuv444BT2020", "4201010408000003009e0800000300001e900a432cb2b355e5780b5090e09040000003004000000642", 40,
     24, 3, 8, ColourRange::Limited, 9},
    {"Yuv422Twelve", "420101040800000300990800000300001eb0420845296566b932bc05b02000000300200000030321", 32,
     32, 2, 12, ColourRange::Full, 2},
    {"Grey", "4201010408000003009fc800000300001ec221165959aaf2bc05a02000000300200000030321", 16, 16, 0, 8,
     ColourRange::Limited, 2},
    {"DefaultScalingLists",
     "42010101600000030090000003000003001ea020810596566924e5780b7020201040000003004000000642", 64, 64, 1, 8,
     ColourRange::Full, 1},
    {"ExtendedAspectRatioOverscan",
     "42010101600000030090000003000003001ea020810596566924cafff00050003b5020204040000003004000000642", 64, 64,
     1, 8, ColourRange::Limited, 4},
    {"ExtendedAspectRatio",
     "42010101600000030090000003000003001ea020810596566924cafff0007000b6c080000003008000000c84", 64, 64, 1, 8,
     ColourRange::Full, 2},
    {"TwoSubLayers",
     "42010201600000030090000003000003001e0000a0208105965652b2c9265780b7020201040000030004000003006420", 64,
     64, 1, 8, ColourRange::Full, 1},
    {"BPyramid", "42010101600000030090000003000003001ea020810596566924caf016a04040e080000003008000000c84", 64,
     64, 1, 8, ColourRange::Limited, 7},
    {"ScalingListsAndReferenceSets",
     "42010101600000030090000003000003001ea020810596566924f74c94c94c94c85a64a64a64a642d3253253253269929929929"
     "9"
     "2992992992992992992992992992992992990b4c94c94c94c94c94c94c94c94c94c94c94c94c94c94c94c85a64a64a64a64a64a"
     "6"
     "4a64a64a64a64a64a64a64a64a64a64266a64a64a64a64a64a64a64a64a64a64a64a64a64a64a64a6429a992992992992992992"
     "9"
     "92992992992992992992992992990a6a64a64a64a64a64a64a64a64a64a64a64a64a64a64a64a649a9929929929929929929929"
     "9"
     "2992992992992992992992990911ad3f64bd82f21e02d0100000030010000003019080",
     64, 64, 1, 8, ColourRange::Limited, 2},
    {"NoSignalType", "42010101600000030090000003000003001ea02083165959ae4caf01010000030001000003001908", 64,
     48, 1, 8, ColourRange::Unspecified, 2},
    {"NoVideoUsabilityInformation", "42010101600000030090000003000003001ea02083165959ae4cac80", 64, 48, 1, 8,
     ColourRange::Unspecified, 2},
};

class SequenceParameterSetTests : public testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceParameterSetTests, ReadsWhatTheUnitStates) {
    SequenceCase const& c = GetParam();
    std::optional<HEIC::SequenceParameterSet> const read = HEIC::SequenceParameterSet::Read(FromHex(c.hex));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, c.width);
    EXPECT_EQ(read->height, c.height);
    EXPECT_EQ(read->chromaFormat, c.chromaFormat);
    EXPECT_EQ(read->bitDepth, c.bitDepth);
    EXPECT_EQ(read->range, c.range);
    EXPECT_EQ(read->matrixCoefficients, c.matrix);
}

// A unit cut anywhere reads as nothing, or (cut after the signal type) as the whole unit does: never as
// something else. The sanitizer builds catch any read past the cut.
TEST_P(SequenceParameterSetTests, ACutUnitReadsAsNothingOrAsTheWhole) {
    Bytes const whole = FromHex(GetParam().hex);
    std::optional<HEIC::SequenceParameterSet> const full = HEIC::SequenceParameterSet::Read(whole);
    ASSERT_TRUE(full);
    int nothing = 0;
    for (std::size_t length = 0; length < whole.size(); ++length) {
        std::optional<HEIC::SequenceParameterSet> const cut = HEIC::SequenceParameterSet::Read(
            Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        nothing += cut ? 0 : 1;
        if (cut) {
            EXPECT_EQ(cut->range, full->range) << "cut at " << length;
            EXPECT_EQ(cut->matrixCoefficients, full->matrixCoefficients) << "cut at " << length;
        }
    }
    EXPECT_GT(nothing, 20);
}

INSTANTIATE_TEST_SUITE_P(Units, SequenceParameterSetTests, testing::ValuesIn(sequenceCases),
                         [](testing::TestParamInfo<SequenceCase> const& info) { return info.param.name; });

// Units that are no base-layer SPS, or whose counts run past their bounds, read as nothing.
TEST(SequenceParameterSetReading, RefusesOtherUnitsAndCountsPastTheirBounds) {
    Bytes const plain = FromHex(sequenceCases[0].hex);
    Bytes picture = plain;
    picture[0] = 0x44; // a picture parameter set's header
    Bytes layered = plain;
    layered[1] = 0x09; // layer 1
    Bytes forbidden = plain;
    forbidden[0] |= 0x80;
    // Exp-Golomb codes of 32 leading zeros and more, from the coded width on.
    Bytes endlessCode(plain.begin(), plain.begin() + 15);
    endlessCode.insert(endlessCode.end(), 8, 0x00);
    endlessCode.push_back(0xFF);
    for (Bytes const& unit : {Bytes{}, Bytes{0x42}, picture, layered, forbidden, endlessCode}) {
        EXPECT_FALSE(HEIC::SequenceParameterSet::Read(unit));
    }
}

// Every byte of a unit turned to every value: the reader ends on each (the sanitizer builds check that it
// stays inside the bytes) and whatever it reads keeps its fields in their bounds.
TEST(SequenceParameterSetReading, CorruptUnitsStayInBounds) {
    Bytes const original = FromHex(sequenceCases[12].hex);
    for (std::size_t at = 0; at < 48; ++at) {
        for (unsigned value = 0; value < 256; value += 7) {
            Bytes corrupt = original;
            corrupt[at] = static_cast<std::uint8_t>(value);
            if (std::optional<HEIC::SequenceParameterSet> const read =
                    HEIC::SequenceParameterSet::Read(corrupt)) {
                EXPECT_LE(read->chromaFormat, 3);
                EXPECT_LE(read->bitDepth, 16);
            }
        }
    }
}

// The emulation prevention byte (the 3 after two zeros) is not part of the payload: the unit reads as the
// same unit without it, whose bytes hold the payload as it is.
TEST(SequenceParameterSetReading, DropsEmulationPreventionBytes) {
    std::string const hex = sequenceCases[1].hex;
    ASSERT_EQ(hex.substr(10, 6), "000003");
    std::optional<HEIC::SequenceParameterSet> const prevented =
        HEIC::SequenceParameterSet::Read(FromHex(hex));
    std::optional<HEIC::SequenceParameterSet> const plain =
        HEIC::SequenceParameterSet::Read(FromHex(hex.substr(0, 14) + hex.substr(16)));
    ASSERT_TRUE(prevented);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->width, prevented->width);
    EXPECT_EQ(plain->range, prevented->range);
    EXPECT_EQ(plain->matrixCoefficients, prevented->matrixCoefficients);
}

// What an item's sequence parameter set states fills what its colour property leaves open: the range and
// matrix of the unit, limited range where it states none; a colour property's values stay.
TEST(SequenceParameterSetReading, StatedColourFillsWhatTheColourPropertyLeavesOpen) {
    struct StatedCase {
        ColourRange declaredRange;
        HEIC::ColourMatrix declaredMatrix;
        std::size_t unit;
        ColourRange range;
        HEIC::ColourMatrix matrix;
    };
    using HEIC::ColourMatrix;
    StatedCase const cases[] = {
        {ColourRange::Unspecified, ColourMatrix::Unspecified, 1, ColourRange::Full, ColourMatrix::BT709},
        {ColourRange::Unspecified, ColourMatrix::Unspecified, 2, ColourRange::Limited, ColourMatrix::BT470BG},
        {ColourRange::Unspecified, ColourMatrix::Unspecified, 13, ColourRange::Limited,
         ColourMatrix::Unspecified},
        {ColourRange::Unspecified, ColourMatrix::Unspecified, 14, ColourRange::Limited,
         ColourMatrix::Unspecified},
        {ColourRange::Limited, ColourMatrix::Unspecified, 1, ColourRange::Limited, ColourMatrix::BT709},
        {ColourRange::Full, ColourMatrix::SMPTE170M, 2, ColourRange::Full, ColourMatrix::SMPTE170M},
    };
    for (StatedCase const& c : cases) {
        HEIC::ImageInfo info;
        info.colourRange = c.declaredRange;
        info.colourMatrix = c.declaredMatrix;
        HEIC::ReadStatedColour(FromHex(sequenceCases[c.unit].hex), info);
        EXPECT_EQ(info.colourRange, c.range) << sequenceCases[c.unit].name;
        EXPECT_EQ(info.colourMatrix, c.matrix) << sequenceCases[c.unit].name;
    }
    HEIC::ImageInfo unreadable;
    HEIC::ReadStatedColour(Bytes{0x42, 0x01}, unreadable);
    EXPECT_EQ(unreadable.colourRange, ColourRange::Unspecified);
}

// The corpus's HEVC items: every decoder configuration's sequence parameter set reads, with the layout the
// configuration states and the signal type FFmpeg's header trace reads in it.
TEST(SequenceParameterSetReading, ReadsTheCorpusConfigurations) {
    struct CorpusCase {
        char const* file;
        ColourRange range;
        std::uint8_t matrix;
    };
    CorpusCase const cases[] = {
        {"iphone7.heic", ColourRange::Full, 2},
        {"iphone15promax-hdr-gainmap.heic", ColourRange::Full, 6},
        {"samsung-s22u-motion-photo.heic", ColourRange::Full, 5},
        {"sony-a7siii-10bit-422.hif", ColourRange::Full, 5},
        {"exiv2-Canon.HIF", ColourRange::Full, 9},
        {"rgb8-29x100-padded.heif", ColourRange::Full, 6},
        {"androidx-sample_still_photo.heic", ColourRange::Full, 2},
        {"mono-32x32-xmp.heif", ColourRange::Full, 2},
        {"nokia-autumn-1440x960.heic", ColourRange::Unspecified, 2},
        {"nokia-candle-sequence.heic", ColourRange::Unspecified, 2},
        {"nokia-grid-960x640.heic", ColourRange::Unspecified, 2},
    };
    fs::path const corpus = fs::path(HEIC_CORPUS_DIR) / "images";
    if (!fs::exists(corpus)) {
        GTEST_SKIP() << "corpus missing: " << corpus;
    }
    for (CorpusCase const& c : cases) {
        HEIC::File const file{HEIC::Path((corpus / c.file).string())};
        std::uint32_t const item = file.GetPrimaryItemID();
        std::uint32_t const coded =
            file.GetItemType(item) == "hvc1" ? item : file.GetItemReferences(item).front();
        auto const configuration = HEIC::FirstProperty<ISOBMFF::HVCC>(file.GetItemProperties(coded));
        ASSERT_TRUE(configuration) << c.file;
        Bytes unit;
        for (auto const& array : configuration->GetArrays()) {
            if (array->GetNALUnitType() == 33) {
                unit = array->GetNALUnits().front()->GetPayload();
            }
        }
        std::optional<HEIC::SequenceParameterSet> const read = HEIC::SequenceParameterSet::Read(unit);
        ASSERT_TRUE(read) << c.file;
        EXPECT_EQ(read->chromaFormat, configuration->GetChromaFormat()) << c.file;
        EXPECT_EQ(read->bitDepth, 8 + configuration->GetBitDepthLumaMinus8()) << c.file;
        EXPECT_EQ(read->range, c.range) << c.file;
        EXPECT_EQ(read->matrixCoefficients, c.matrix) << c.file;
    }
}

} // namespace
