// Byte-level tests of the movie and sample-description boxes: fields, versions, the failures of
// truncated payloads and the exact description texts.

#include <ISOBMFF/ISOBMFF.hpp>

#include "BoxBytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
using namespace BoxBytes;

// ExpectParseFailure compares the whole exception text with this, so any rewording of the stream's
// message breaks every truncation test at once.
const std::string notEnoughData = "Invalid read - Not enough data available";

// The parentheses select the constructor that makes count copies of zero. Braces would be taken as
// a list of two elements.
Bytes Zeros(std::size_t count) {
    return Bytes(count, 0);
}

// Nine 32-bit words in the order a, b, u, c, d, v, x, y, w, 36 bytes in all. The values a and d
// are 16.16 fixed point, so 0x10000 is 1.0, while w has 30 fraction bits, so its 1.0 is
// 0x40000000.
Bytes IdentityMatrix() {
    return Concat(
        {U32(0x10000), U32(0), U32(0), U32(0), U32(0x10000), U32(0), U32(0), U32(0), U32(0x40000000)});
}

// Parses a file made of one "moov" box holding the given boxes and returns the moov's children.
std::vector<std::shared_ptr<ISOBMFF::Box>> ParseInMovie(const Bytes& children,
                                                        ISOBMFF::Parser::TextForm form = {}) {
    ISOBMFF::Parser parser;
    // The form has to be set before Parse, because the boxes with text are read during that call.
    parser.SetTextForm(form);
    ISOBMFF::BinaryDataStream stream(MakeBox("moov", children));
    parser.Parse(stream);
    const auto moov = parser.GetParsedFile()->FindChildAs<ISOBMFF::ContainerBox>("moov");
    // A missing moov gives an empty list rather than a null access, so the size checks in the
    // callers report the problem.
    return moov ? moov->GetChildren() : std::vector<std::shared_ptr<ISOBMFF::Box>>{};
}

// Parses one box of the given type and payload inside a movie and returns it as T (null if the
// registry made another class).
template <typename T>
std::shared_ptr<T> ParseBox(const std::string& type, const Bytes& payload,
                            ISOBMFF::Parser::TextForm form = {}) {
    const auto children = ParseInMovie(MakeBox(type, payload), form);
    // Null also comes back when the payload did not produce exactly one box. The shared pointer
    // keeps the box alive after the parser that made it is gone, so tests can go on using the
    // result.
    return children.size() == 1 ? std::dynamic_pointer_cast<T>(children.front()) : nullptr;
}

// Passes only if parsing throws a std::runtime_error with exactly the given text. An exception of
// another type is not caught here and reaches the test framework, which reports it as a failure of
// the running test. The function returns void because FAIL() leaves it with a plain return.
void ExpectParseFailure(const std::string& type, const Bytes& payload, const std::string& message) {
    try {
        ParseInMovie(MakeBox(type, payload));
        FAIL() << "parsing \"" << type << "\" did not fail";
    } catch (const std::runtime_error& error) {
        // The message is a std::string, so this compares characters and not pointers. The box type
        // is added to the output because many parameterized cases end up here.
        EXPECT_EQ(error.what(), message) << "box \"" << type << "\"";
    }
}

// The creation time, modification time, an optional middle field, and the duration, in the widths
// of the version: 64-bit times for version 1, 32-bit for every other version.
Bytes HeaderTimes(uint8_t version, const Bytes& middle) {
    // Each 64-bit value has a non-zero upper half, for example 0x100000001 has 1 in both halves. A
    // reader that took only 32 bits would lose the upper half and also read the following fields
    // from the wrong place.
    if (version == 1) {
        return Concat({U64(0x100000001ULL), U64(0x200000002ULL), middle, U64(0x300000003ULL)});
    }
    // Three different small numbers, so that fields read in the wrong order show up.
    return Concat({U32(11), U32(22), middle, U32(33)});
}

// The middle field is the timescale, 600. Version 0 gives 100 bytes: 4 of version and flags, 16 of
// times and timescale, 4 of rate, 2 of volume, 10 reserved, 36 of matrix, 24 zeros and 4 of next
// track ID. Version 1 has three fields that are 4 bytes wider, so it gives 112.
Bytes MovieHeaderPayload(uint8_t version) {
    return Concat({FullBoxHeader(version, 0), HeaderTimes(version, U32(600)), U32(0x10000), U16(0x100),
                   U16(0), U32(0), U32(0), IdentityMatrix(), Zeros(24), U32(3)});
}

// Here the middle part is two words, the track ID 7 and a reserved zero, placed before the
// duration. Width and height are raw 16.16 numbers, so callers shift whole pixels left by 16. The
// layer (1), alternate group (2) and volume (0x100) all differ, which exposes a swap. Version 0
// gives 84 bytes, version 1 gives 96.
Bytes TrackHeaderPayload(uint8_t version, uint32_t width, uint32_t height) {
    return Concat({FullBoxHeader(version, 3), HeaderTimes(version, Concat({U32(7), U32(0)})), U32(0), U32(0),
                   U16(1), U16(2), U16(0x100), U16(0), IdentityMatrix(), U32(width), U32(height)});
}

// The language is passed as the packed 16-bit word, with its pad bit on top, and not as letters. A
// zero word for the predefined field closes the payload, which is 24 bytes long in version 0 and
// 36 in version 1.
Bytes MediaHeaderPayload(uint8_t version, uint16_t language) {
    return Concat({FullBoxHeader(version, 0), HeaderTimes(version, U32(15360)), U16(language), U16(0)});
}

// After version 1, profile 100, compatibility 0 and level 31, two bytes mix reserved one-bits with
// a value: the low two bits of 0xFF give a length size minus one of 3, and the low five bits of
// 0xE1 give one sequence parameter set. That set follows with a 16-bit length of 4, then a count
// byte of 1 and the picture parameter set with its length of 3.
Bytes AvcConfigurationPayload() {
    return Concat(
        {{1, 100, 0, 31, 0xFF, 0xE1}, U16(4), {0x67, 0x64, 0x00, 0x1F}, U8(1), U16(3), {0x68, 0xEB, 0xE3}});
}

// The fixed part is 78 bytes long, so the children start at offset 78 of the payload. The
// resolutions 0x480000 are 72.0 in 16.16 fixed point.
Bytes VisualSampleEntryPayload(Bytes compressorName, const Bytes& children) {
    // The name field is exactly 32 bytes wide. A shorter name is filled with zeros and a longer
    // one is cut, so the fields behind it stay in place. The parameter is taken by value so that
    // this does not touch the caller's bytes.
    compressorName.resize(32, 0);
    return Concat({Zeros(6), U16(1), U16(0), U16(0), Zeros(12), U16(1920), U16(1080), U32(0x480000),
                   U32(0x480000), U32(0), U16(1), compressorName, U16(0x18), U16(0xFFFF), children});
}

// How the matrix from IdentityMatrix() appears in a description: 0x10000 is printed as 65536 and
// 0x40000000 as 1073741824. The two must be changed together.
const std::string identityMatrixText =
    "{ a = 65536, b = 0, u = 0, c = 0, d = 65536, v = 0, x = 0, y = 0, w = 1073741824 }";

// --- Registry -------------------------------------------------------------------------------

struct RegisteredBox {
    // Four characters, including trailing spaces as in "url ". It is both written into the box and
    // compared with the name read back.
    std::string type;
    Bytes payload;
    // A test parameter is a plain value and cannot carry a class as a template argument, so the
    // expected class is held as a check, filled from the instances of Is<T>.
    std::function<bool(const std::shared_ptr<ISOBMFF::Box>&)> isExpectedClass;
};

// Version 1.0, the profile, level 6, an RPU and a base layer, the compatibility, and the reserved bytes.
Bytes DolbyVisionPayload(uint8_t profile, uint8_t compatibility) {
    constexpr uint8_t level = 6;
    // The 16-bit word packs the profile from bit 9 up, the level in bits 3 to 8 and three flags at
    // the bottom: RPU set, enhancement layer clear, base layer set. Profile 8 with level 6 gives
    // 4096 + 48 + 5 = 4149, or 0x1035. The compatibility sits in the upper half of the next byte,
    // so 4 becomes 0x40. With the 19 zeros the payload is 24 bytes long.
    return Concat({U8(1), U8(0), U16(static_cast<uint16_t>(profile << 9 | level << 3 | 0b101)),
                   U8(static_cast<uint8_t>(compatibility << 4)), Zeros(19)});
}

// A dynamic cast also accepts classes derived from T, so this proves that the box can be used as
// T, not that T is its exact class.
template <typename T> bool Is(const std::shared_ptr<ISOBMFF::Box>& box) {
    return std::dynamic_pointer_cast<T>(box) != nullptr;
}

// The fixture has no state of its own. Each case runs on a parser created inside ParseInMovie, so
// cases cannot influence each other.
class MovieBoxRegistry : public testing::TestWithParam<RegisteredBox> {};

TEST_P(MovieBoxRegistry, CreatesTheBoxClassForItsName) {
    // The payload must be complete for its type, because a failed read throws out of this call and
    // ends the test before any check.
    const auto children = ParseInMovie(MakeBox(GetParam().type, GetParam().payload));
    ASSERT_EQ(children.size(), 1u);
    // The name has to come from the bytes and not from the class, since "hvc1", "hev1", "dvh1" and
    // "dvhe" all produce an HVC1 object.
    EXPECT_EQ(children.front()->GetName(), GetParam().type);
    EXPECT_TRUE(GetParam().isExpectedClass(children.front()));
    EXPECT_TRUE(children.front()->GetPayload().empty()) << "a box with its own reader keeps no raw data";
}

// Version 0 and no flags, with nothing after them. For "url " and "urn " this shows that a missing
// location string does not fail the parse, even though no flag announces it as missing.
const Bytes fullBoxOnly = {0, 0, 0, 0};
// Version and flags followed by a 32-bit entry count of zero, a layout that fits "dref", "stsd",
// "stss" and "stts" alike.
const Bytes emptyEntryList = {0, 0, 0, 0, 0, 0, 0, 0};

// One case for each type name, so a new name for an existing class needs its own line here. The
// three Dolby Vision names map to one class, and each gets a different profile.
INSTANTIATE_TEST_SUITE_P(
    Types, MovieBoxRegistry,
    testing::Values(RegisteredBox{"mvhd", MovieHeaderPayload(0), Is<ISOBMFF::MVHD>},
                    RegisteredBox{"tkhd", TrackHeaderPayload(0, 0, 0), Is<ISOBMFF::TKHD>},
                    RegisteredBox{"mdhd", MediaHeaderPayload(0, 0), Is<ISOBMFF::MDHD>},
                    RegisteredBox{"dref", emptyEntryList, Is<ISOBMFF::DREF>},
                    RegisteredBox{"url ", fullBoxOnly, Is<ISOBMFF::URL>},
                    RegisteredBox{"urn ", fullBoxOnly, Is<ISOBMFF::URN>},
                    RegisteredBox{"avcC", AvcConfigurationPayload(), Is<ISOBMFF::AVCC>},
                    RegisteredBox{"stsd", emptyEntryList, Is<ISOBMFF::STSD>},
                    RegisteredBox{"stss", emptyEntryList, Is<ISOBMFF::STSS>},
                    RegisteredBox{"stts", emptyEntryList, Is<ISOBMFF::STTS>},
                    RegisteredBox{"frma", {'a', 'v', 'c', '1'}, Is<ISOBMFF::FRMA>},
                    RegisteredBox{"schm", Concat({FullBoxHeader(0, 0), Chars("cenc"), U32(0x10000)}),
                                  Is<ISOBMFF::SCHM>},
                    RegisteredBox{"hvc1", VisualSampleEntryPayload({}, {}), Is<ISOBMFF::HVC1>},
                    RegisteredBox{"avc1", VisualSampleEntryPayload({}, {}), Is<ISOBMFF::AVC1>},
                    RegisteredBox{"hev1", VisualSampleEntryPayload({}, {}), Is<ISOBMFF::HVC1>},
                    RegisteredBox{"dvh1", VisualSampleEntryPayload({}, {}), Is<ISOBMFF::HVC1>},
                    RegisteredBox{"dvhe", VisualSampleEntryPayload({}, {}), Is<ISOBMFF::HVC1>},
                    RegisteredBox{"dvcC", DolbyVisionPayload(5, 0), Is<ISOBMFF::DVCC>},
                    RegisteredBox{"dvvC", DolbyVisionPayload(8, 4), Is<ISOBMFF::DVCC>},
                    RegisteredBox{"dvwC", DolbyVisionPayload(20, 1), Is<ISOBMFF::DVCC>}),
    [](const testing::TestParamInfo<RegisteredBox>& info) {
        // Test names may not contain spaces, so the trailing ones are removed. In "url " the last
        // other character is at index 2, and erasing from index 3 leaves "url".
        std::string name = info.param.type;
        return name.erase(name.find_last_not_of(' ') + 1);
    });

// --- Headers --------------------------------------------------------------------------------

struct HeaderTimesCase {
    // Selects the layout in HeaderTimes. The three values after it must repeat what that function
    // writes for this version, because the tests compare them with what was parsed.
    uint8_t version;
    // All three are 64 bits wide so that one struct can hold the expectations of both layouts.
    uint64_t creationTime;
    uint64_t modificationTime;
    uint64_t duration;
};

// Three tests share this fixture, one for each header box, so every added version runs against all
// three layouts.
class HeaderVersions : public testing::TestWithParam<HeaderTimesCase> {};

// Version 1 carries 64-bit times; every other version is read with the 32-bit layout.
TEST_P(HeaderVersions, MovieHeaderReadsTheTimesOfItsVersion) {
    const auto& expected = GetParam();
    const auto mvhd = ParseBox<ISOBMFF::MVHD>("mvhd", MovieHeaderPayload(expected.version));
    ASSERT_NE(mvhd, nullptr);
    EXPECT_EQ(mvhd->GetVersion(), expected.version);
    EXPECT_EQ(mvhd->GetCreationTime(), expected.creationTime);
    EXPECT_EQ(mvhd->GetModificationTime(), expected.modificationTime);
    EXPECT_EQ(mvhd->GetTimescale(), 600u);
    EXPECT_EQ(mvhd->GetDuration(), expected.duration);
    EXPECT_EQ(mvhd->GetRate(), 0x10000u);
    EXPECT_EQ(mvhd->GetVolume(), 0x100u);
    // The last word of the matrix and the next track ID behind it lie at the end of the payload.
    // They match only if every earlier field, the reserved ones included, was read in its right
    // width.
    EXPECT_EQ(mvhd->GetMatrix().GetW(), 0x40000000u);
    EXPECT_EQ(mvhd->GetNextTrackID(), 3u);
}

TEST_P(HeaderVersions, TrackHeaderReadsTheTimesOfItsVersion) {
    const auto& expected = GetParam();
    const auto tkhd = ParseBox<ISOBMFF::TKHD>("tkhd", TrackHeaderPayload(expected.version, 0, 0));
    ASSERT_NE(tkhd, nullptr);
    EXPECT_EQ(tkhd->GetCreationTime(), expected.creationTime);
    EXPECT_EQ(tkhd->GetModificationTime(), expected.modificationTime);
    // The track ID lies between the times and the duration with a reserved word behind it. If that
    // word were not skipped, the duration would be read as zero.
    EXPECT_EQ(tkhd->GetTrackID(), 7u);
    EXPECT_EQ(tkhd->GetDuration(), expected.duration);
    // These three 16-bit fields come after two reserved words, so they also show that the reader
    // steps over those eight bytes.
    EXPECT_EQ(tkhd->GetLayer(), 1u);
    EXPECT_EQ(tkhd->GetAlternateGroup(), 2u);
    EXPECT_EQ(tkhd->GetVolume(), 0x100u);
}

TEST_P(HeaderVersions, MediaHeaderReadsTheTimesOfItsVersion) {
    const auto& expected = GetParam();
    const auto mdhd = ParseBox<ISOBMFF::MDHD>("mdhd", MediaHeaderPayload(expected.version, 0));
    ASSERT_NE(mdhd, nullptr);
    EXPECT_EQ(mdhd->GetCreationTime(), expected.creationTime);
    EXPECT_EQ(mdhd->GetModificationTime(), expected.modificationTime);
    // The timescale stays 32 bits wide in both layouts. Only the times around it change their
    // width.
    EXPECT_EQ(mdhd->GetTimescale(), 15360u);
    EXPECT_EQ(mdhd->GetDuration(), expected.duration);
}

// Version 2 expects the same numbers as version 0. This fixes the rule that the wide layout
// belongs to version 1 alone, and a reader testing for "1 or higher" would fail here.
INSTANTIATE_TEST_SUITE_P(Layouts, HeaderVersions,
                         testing::Values(HeaderTimesCase{0, 11, 22, 33},
                                         HeaderTimesCase{1, 0x100000001ULL, 0x200000002ULL, 0x300000003ULL},
                                         HeaderTimesCase{2, 11, 22, 33}),
                         [](const testing::TestParamInfo<HeaderTimesCase>& info) {
                             // Builds the readable suffix Version0, Version1 or Version2. It stays
                             // unique as long as no version is listed twice.
                             return "Version" + std::to_string(info.param.version);
                         });

TEST(MovieHeader, DescribesItsStoredValuesAndTheOneLineMatrix) {
    const auto mvhd = ParseBox<ISOBMFF::MVHD>("mvhd", MovieHeaderPayload(0));
    ASSERT_NE(mvhd, nullptr);
    // Rate and volume are shown as stored, so 1.0 appears as 65536 and as 256. The values are
    // padded to one column, set by the longest label, "Modification time:".
    EXPECT_EQ(mvhd->DescriptionText(), "[ mvhd ]\n"
                                       "{\n"
                                       "    - Version:           0\n"
                                       "    - Flags:             0x00000000\n"
                                       "    - Creation time:     11\n"
                                       "    - Modification time: 22\n"
                                       "    - Timescale:         600\n"
                                       "    - Duration:          33\n"
                                       "    - Rate:              65536\n"
                                       "    - Volume:            256\n"
                                       "    - Matrix:            " +
                                           identityMatrixText +
                                           "\n"
                                           "    - Next track ID:     3\n"
                                           "}");
}

TEST(TrackHeader, DescribesFixedPointSizeWithSixDecimals) {
    // The height is 1080 in the upper 16 bits and 0x8000 in the lower ones. 0x8000 is 32768 of
    // 65536, one half, which makes 1080.5. A reader that dropped the fraction would pass on the
    // width but not on the height.
    const auto tkhd =
        ParseBox<ISOBMFF::TKHD>("tkhd", TrackHeaderPayload(0, 1920u << 16, (1080u << 16) | 0x8000));
    ASSERT_NE(tkhd, nullptr);
    EXPECT_FLOAT_EQ(tkhd->GetWidth(), 1920.0f);
    EXPECT_FLOAT_EQ(tkhd->GetHeight(), 1080.5f);
    // Unlike the rate in the movie header, width and height are converted before they are printed.
    // Volume and matrix still show their stored integers.
    EXPECT_EQ(tkhd->DescriptionText(), "[ tkhd ]\n"
                                       "{\n"
                                       "    - Version:           0\n"
                                       "    - Flags:             0x00000003\n"
                                       "    - Creation time:     11\n"
                                       "    - Modification time: 22\n"
                                       "    - Track ID:          7\n"
                                       "    - Duration:          33\n"
                                       "    - Layer:             1\n"
                                       "    - Alternate group:   2\n"
                                       "    - Volume:            256\n"
                                       "    - Matrix:            " +
                                           identityMatrixText +
                                           "\n"
                                           "    - Width:             1920.000000\n"
                                           "    - Height:            1080.500000\n"
                                           "}");
}

TEST(MediaHeader, SplitsTheLanguageWordIntoThreeCodesAndHasNoChildrenBlock) {
    // 0x55C4 is the packed code of "und", the undetermined language.
    const auto mdhd = ParseBox<ISOBMFF::MDHD>("mdhd", MediaHeaderPayload(0, 0x55C4));
    ASSERT_NE(mdhd, nullptr);
    // 0x55C4 is 0 10101 01110 00100 in binary: a pad bit of 0, then 21, 14 and 4. Each code is a
    // letter's distance from 0x60, so 21 is "u" (0x75), 14 is "n" and 4 is "d". The getters return
    // the codes without adding 0x60.
    EXPECT_EQ(mdhd->GetPad(), 0u);
    EXPECT_EQ(mdhd->GetLanguage0(), 21u);
    EXPECT_EQ(mdhd->GetLanguage1(), 14u);
    EXPECT_EQ(mdhd->GetLanguage2(), 4u);
    // With nothing to display below it, the description ends after the first pair of braces.
    EXPECT_TRUE(mdhd->DisplayChildren().empty());
    EXPECT_EQ(mdhd->DescriptionText(), "[ mdhd ]\n"
                                       "{\n"
                                       "    - Version:           0\n"
                                       "    - Flags:             0x00000000\n"
                                       "    - Creation time:     11\n"
                                       "    - Modification time: 22\n"
                                       "    - Timescale:         15360\n"
                                       "    - Duration:          33\n"
                                       "    - Pad:               0\n"
                                       "    - Language0:         21\n"
                                       "    - Language1:         14\n"
                                       "    - Language2:         4\n"
                                       "    - Predefined:        0\n"
                                       "}");
}

TEST(MediaHeader, TakesThePadFromTheTopBit) {
    // With every bit set, the pad must come out as 1 and each code as 31, the largest five-bit
    // value. Larger numbers would mean that a neighbour's bits were not masked off.
    const auto mdhd = ParseBox<ISOBMFF::MDHD>("mdhd", MediaHeaderPayload(0, 0xFFFF));
    ASSERT_NE(mdhd, nullptr);
    EXPECT_EQ(mdhd->GetPad(), 1u);
    EXPECT_EQ(mdhd->GetLanguage0(), 31u);
    EXPECT_EQ(mdhd->GetLanguage1(), 31u);
    EXPECT_EQ(mdhd->GetLanguage2(), 31u);
}

// --- Truncated payloads ---------------------------------------------------------------------

struct TruncatedBox {
    std::string type;
    // The payload is already cut when MakeBox wraps it. What is missing is therefore the end of
    // the fields, not the end of the box.
    Bytes payload;
};

class TruncatedMovieBox : public testing::TestWithParam<TruncatedBox> {};

TEST_P(TruncatedMovieBox, FailsTheParseWithTheStreamMessage) {
    ExpectParseFailure(GetParam().type, GetParam().payload, notEnoughData);
}

// Works on its own copy. The input must not be empty, because pop_back on an empty container is
// undefined.
Bytes WithoutLastByte(Bytes bytes) {
    bytes.pop_back();
    return bytes;
}

// The same type appears in several cases, so the type could not serve as a unique test name and
// the framework numbers the cases instead. Inserting one in the middle renumbers those behind it.
// Most payloads stop inside or just before a field: three bytes for "url " do not fill version and
// flags, six for "dref" end within the count, and four for "avcC" end before the length size. The
// counts of 0xFFFFFFFF must fail when the data runs out after the first entry.
INSTANTIATE_TEST_SUITE_P(
    Fields, TruncatedMovieBox,
    testing::Values(TruncatedBox{"mvhd", WithoutLastByte(MovieHeaderPayload(0))},
                    TruncatedBox{"mvhd", WithoutLastByte(MovieHeaderPayload(1))},
                    TruncatedBox{"tkhd", WithoutLastByte(TrackHeaderPayload(1, 0, 0))},
                    TruncatedBox{"mdhd", WithoutLastByte(MediaHeaderPayload(0, 0))},
                    TruncatedBox{"url ", {0, 0, 1}}, TruncatedBox{"dref", {0, 0, 0, 0, 0, 0}},
                    TruncatedBox{"stsd", {0, 0, 0, 0}}, TruncatedBox{"frma", {'a', 'v', 'c'}},
                    TruncatedBox{"schm", Concat({FullBoxHeader(0, 0), Chars("cenc"), U16(1)})},
                    // Flag bit 0 promises a URI, but its terminating zero is missing.
                    TruncatedBox{"schm", Concat({FullBoxHeader(0, 1), Chars("cenc"), U32(1), Chars("urn")})},
                    TruncatedBox{"avc1", WithoutLastByte(VisualSampleEntryPayload({}, {}))},
                    // An entry of the list is cut short by the end of its parent.
                    TruncatedBox{"stsd", Concat({FullBoxHeader(0, 0), U32(1), U32(100), Chars("avc1")})},
                    // Counts that promise more entries than the payload holds.
                    TruncatedBox{"stts", Concat({FullBoxHeader(0, 0), U32(0xFFFFFFFF), U32(1), U32(2)})},
                    TruncatedBox{"stss", Concat({FullBoxHeader(0, 0), U32(0xFFFFFFFF), U32(1)})},
                    TruncatedBox{"stts", Concat({FullBoxHeader(0, 0), U32(1), U32(1)})},
                    // Two sequence parameter sets announced, the payload ends after the first: the
                    // picture-parameter-set count is missing.
                    TruncatedBox{"avcC", Concat({{1, 100, 0, 31, 0xFF, 0xE2}, U16(1), U8(0x67)})},
                    // A NAL unit longer than what is left.
                    TruncatedBox{"avcC", Concat({{1, 100, 0, 31, 0xFF, 0xE1}, U16(5), U8(0x67)})},
                    TruncatedBox{"avcC", {1, 100, 0, 31}}));

// --- Sample descriptions and data references -----------------------------------------------

TEST(SampleDescription, HoldsTheEntriesThePayloadHoldsWhateverTheCount) {
    const auto avc1 = MakeBox("avc1", VisualSampleEntryPayload({}, {}));
    // The count says two, yet only one entry follows. The parse succeeds and the list holds one
    // child, so the end of the payload decides and not the count.
    const auto stsd = ParseBox<ISOBMFF::STSD>("stsd", Concat({FullBoxHeader(0, 0), U32(2), avc1}));
    ASSERT_NE(stsd, nullptr);
    ASSERT_EQ(stsd->GetChildren().size(), 1u);
    EXPECT_NE(stsd->FindChildAs<ISOBMFF::AVC1>("avc1"), nullptr);
}

TEST(SampleDescription, KeepsAnUnregisteredEntryAsGenericBox) {
    // Ten bytes that no registered class reads. They must come back unchanged, including the
    // leading ones that a sample entry would use for its reserved bytes and data reference index.
    const Bytes audioPayload = {0, 0, 0, 0, 0, 0, 0, 1, 0xAA, 0xBB};
    const auto entries =
        Concat({MakeBox("hvc1", VisualSampleEntryPayload({}, {})), MakeBox("mp4a", audioPayload)});
    // The count of 1 is smaller than the two entries present, the opposite of the test above, and
    // both entries are still kept.
    const auto stsd = ParseBox<ISOBMFF::STSD>("stsd", Concat({FullBoxHeader(0, 0), U32(1), entries}));
    ASSERT_NE(stsd, nullptr);
    const auto children = stsd->GetChildren();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_NE(std::dynamic_pointer_cast<ISOBMFF::HVC1>(children[0]), nullptr);
    EXPECT_EQ(children[1]->GetName(), "mp4a");
    // Being listed in a sample description does not make an entry a visual one. The class depends
    // on the registered type name alone.
    EXPECT_EQ(std::dynamic_pointer_cast<ISOBMFF::VisualSampleEntry>(children[1]), nullptr);
    EXPECT_EQ(children[1]->GetPayload(), audioPayload);
}

TEST(SampleDescription, DescribesItsHeaderAndThenItsEntries) {
    const auto stsd = ParseBox<ISOBMFF::STSD>(
        "stsd", Concat({FullBoxHeader(0, 0), U32(1), MakeBox("mp4a", {1, 2}), MakeBox("free", {})}));
    ASSERT_NE(stsd, nullptr);
    // The two entries have no properties to show, so each takes a single line without braces, and
    // the two payload bytes of "mp4a" do not appear. The entry count is not printed either.
    EXPECT_EQ(stsd->DescriptionText(), "[ stsd ]\n"
                                       "{\n"
                                       "    - Version: 0\n"
                                       "    - Flags:   0x00000000\n"
                                       "}\n"
                                       "{\n"
                                       "    [ mp4a ]\n"
                                       "    [ free ]\n"
                                       "}");
}

TEST(DataReference, UrlWithAndWithoutLocationDifferOnlyInFlags) {
    // The first box sets flag bit 0 and carries no string, the second clears it and carries one,
    // and the third is a "urn " box with a name.
    const auto entries =
        Concat({MakeFullBox("url ", 0, 1, {}), MakeFullBox("url ", 0, 0, CString("file:///a.mov")),
                MakeFullBox("urn ", 0, 0, CString("name"))});
    const auto dref = ParseBox<ISOBMFF::DREF>("dref", Concat({FullBoxHeader(0, 0), U32(3), entries}));
    ASSERT_NE(dref, nullptr);
    const auto children = dref->GetChildren();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_NE(std::dynamic_pointer_cast<ISOBMFF::URL>(children[0]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ISOBMFF::URL>(children[1]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ISOBMFF::URN>(children[2]), nullptr);
    // Neither the location nor the name is printed, so the two "url " boxes differ only in the
    // flags line. The fourth character of the type is a space and is kept, which is why two spaces
    // stand before the closing bracket.
    EXPECT_EQ(dref->DescriptionText(), "[ dref ]\n"
                                       "{\n"
                                       "    - Version: 0\n"
                                       "    - Flags:   0x00000000\n"
                                       "}\n"
                                       "{\n"
                                       "    [ url  ]\n"
                                       "    {\n"
                                       "        - Version: 0\n"
                                       "        - Flags:   0x00000001\n"
                                       "    }\n"
                                       "    [ url  ]\n"
                                       "    {\n"
                                       "        - Version: 0\n"
                                       "        - Flags:   0x00000000\n"
                                       "    }\n"
                                       "    [ urn  ]\n"
                                       "    {\n"
                                       "        - Version: 0\n"
                                       "        - Flags:   0x00000000\n"
                                       "    }\n"
                                       "}");
}

TEST(DataReference, WithoutEntriesWritesNoChildrenBlock) {
    const auto dref = ParseBox<ISOBMFF::DREF>("dref", emptyEntryList);
    ASSERT_NE(dref, nullptr);
    // An empty list leaves out the second pair of braces altogether instead of printing an empty
    // one.
    EXPECT_EQ(dref->DescriptionText(), "[ dref ]\n"
                                       "{\n"
                                       "    - Version: 0\n"
                                       "    - Flags:   0x00000000\n"
                                       "}");
}

// --- Visual sample entries and the H.264 configuration --------------------------------------

TEST(VisualSampleEntry, ReadsItsFieldsAndKeepsALeadingLengthByteInTheCompressorName) {
    // The first byte, 0x0A, is 10, the number of letters that follow. Files may store the name in
    // this length-prefixed way inside the 32-byte field.
    Bytes name = {0x0A};
    const std::string letters = "Lavc libxa";
    name.insert(name.end(), letters.begin(), letters.end());
    const auto hvc1 = ParseBox<ISOBMFF::HVC1>("hvc1", VisualSampleEntryPayload(name, {}));
    ASSERT_NE(hvc1, nullptr);
    EXPECT_EQ(hvc1->GetDataReferenceIndex(), 1u);
    EXPECT_EQ(hvc1->GetWidth(), 1920u);
    EXPECT_EQ(hvc1->GetHeight(), 1080u);
    // 0x480000 is 4718592, which is 72 times 65536. The getter returns the stored fixed-point
    // number and not 72.
    EXPECT_EQ(hvc1->GetHorizontalResolution(), 4718592u);
    EXPECT_EQ(hvc1->GetVerticalResolution(), 4718592u);
    EXPECT_EQ(hvc1->GetFrameCount(), 1u);
    EXPECT_EQ(hvc1->GetCompressorName(), "\x0A" + letters);
    // One length byte and ten letters. The 21 zeros that fill up the field are not part of the
    // string, while the length byte is neither interpreted nor removed.
    EXPECT_EQ(hvc1->GetCompressorName().size(), 11u);
    EXPECT_EQ(hvc1->GetDepth(), 0x18u);
    EXPECT_TRUE(hvc1->GetChildren().empty());
}

// What a phone's HLG video with Dolby Vision on top holds in its sample entry.
TEST(DolbyVisionConfiguration, ReadsTheProfileTheLayersAndTheBaseLayersCompatibility) {
    // The entry is named "dvh1" but is read as HVC1, and its configuration is found as a child
    // behind the 78 fixed bytes.
    const auto entry = ParseBox<ISOBMFF::HVC1>(
        "dvh1", VisualSampleEntryPayload({}, MakeBox("dvvC", DolbyVisionPayload(8, 4))));
    ASSERT_NE(entry, nullptr);
    const auto dvvc = entry->FindChildAs<ISOBMFF::DVCC>("dvvC");
    ASSERT_NE(dvvc, nullptr);
    // All these values come from the word 0x1035: shifted right by 9 it gives 8, the next six bits
    // give 6, and the lowest three bits, 101, give RPU yes, enhancement layer no and base layer
    // yes. The compatibility of 4 is the upper half of the following byte, 0x40.
    EXPECT_EQ(dvvc->GetProfile(), 8u);
    EXPECT_EQ(dvvc->GetLevel(), 6u);
    EXPECT_TRUE(dvvc->HasRpu());
    EXPECT_FALSE(dvvc->HasEnhancementLayer());
    EXPECT_TRUE(dvvc->HasBaseLayer());
    EXPECT_EQ(dvvc->GetBaseLayerCompatibility(), 4u);
    // The two version bytes, 1 and 0, are joined as "1.0" on a single line.
    EXPECT_EQ(dvvc->DescriptionText(), "[ dvvC ]\n"
                                       "{\n"
                                       "    - Version:                  1.0\n"
                                       "    - Profile:                  8\n"
                                       "    - Level:                    6\n"
                                       "    - RPU:                      yes\n"
                                       "    - Enhancement layer:        no\n"
                                       "    - Base layer:               yes\n"
                                       "    - Base layer compatibility: 4\n"
                                       "}");
}

TEST(VisualSampleEntry, EndsItsChildrenAtAQuickTimeZeroTerminator) {
    // As Apple's cameras write it: the entry's boxes, then a 32-bit zero.
    const auto children = Concat({MakeBox("pasp", {0, 0, 0, 1}), MakeBox("fiel", {1, 0}), U32(0)});
    const auto hvc1 = ParseBox<ISOBMFF::HVC1>("hvc1", VisualSampleEntryPayload({}, children));
    ASSERT_NE(hvc1, nullptr);
    const auto boxes = hvc1->GetChildren();
    // The zero must not become a third box, nor may it fail the parse for being too short to hold
    // a box header.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0]->GetName(), "pasp");
    EXPECT_EQ(boxes[1]->GetName(), "fiel");
}

TEST(VisualSampleEntry, FailsOnShortBytesAfterItsChildrenThatAreNoTerminator) {
    // Each tail misses the terminator in one way: four bytes that are not zero, three zero bytes,
    // and five zero bytes. Only exactly four zero bytes at the end count as a terminator. The
    // first box, "pasp", is complete in each case, so the failure comes from the tail.
    for (const auto& tail : {U32(1), Bytes{0, 0, 0}, Concat({U32(0), U8(0)})}) {
        const auto children = Concat({MakeBox("pasp", {0, 0, 0, 1}), tail});
        // Only the exception type is checked, so the three tails are free to fail with different
        // messages.
        EXPECT_THROW(ParseBox<ISOBMFF::HVC1>("hvc1", VisualSampleEntryPayload({}, children)),
                     std::runtime_error);
    }
}

TEST(VisualSampleEntry, DescribesZeroVersionAndFlagsAndItsConfigurationChild) {
    const auto children = Concat({MakeBox("avcC", AvcConfigurationPayload()), MakeBox("pasp", {0, 0, 0, 1})});
    const auto avc1 =
        ParseBox<ISOBMFF::AVC1>("avc1", VisualSampleEntryPayload({'x', '2', '6', '4'}, children));
    ASSERT_NE(avc1, nullptr);
    // The fixed part of a sample entry begins with reserved bytes and has no version or flags, yet
    // the object reports both, and they must be zero.
    EXPECT_EQ(avc1->GetVersion(), 0u);
    EXPECT_EQ(avc1->GetFlags(), 0u);
    // Children follow the entry's own properties, and each level is indented by four more spaces.
    // The configuration has no version and flags lines, its parameter sets appear as nested
    // blocks, and "pasp" takes one line. The name ends at its first padding zero, and the depth
    // 0x18 is printed as 24.
    EXPECT_EQ(avc1->DescriptionText(), "[ avc1 ]\n"
                                       "{\n"
                                       "    - Version:               0\n"
                                       "    - Flags:                 0x00000000\n"
                                       "    - Data Reference Index:  1\n"
                                       "    - Width:                 1920\n"
                                       "    - Height:                1080\n"
                                       "    - Horizontal Resolution: 4718592\n"
                                       "    - Vertical Resolution:   4718592\n"
                                       "    - Frame Count:           1\n"
                                       "    - Compressor Name:       x264\n"
                                       "    - Depth:                 24\n"
                                       "}\n"
                                       "{\n"
                                       "    [ avcC ]\n"
                                       "    {\n"
                                       "        - Configuration version:             1\n"
                                       "        - AVC profile:                       100\n"
                                       "        - Profile compatibility:             0\n"
                                       "        - AVC level:                         31\n"
                                       "        - Length size (minus one):           3\n"
                                       "        - Number of Sequence Parameter Sets: 1\n"
                                       "        - Number of Picture Parameter Sets:  1\n"
                                       "        - SPS NAL Units:                     1\n"
                                       "        - PPS NAL Units:                     1\n"
                                       "    }\n"
                                       "    {\n"
                                       "        [ NALUnit ]\n"
                                       "        {\n"
                                       "            - Length: 4\n"
                                       "            - Data:   67 64 00 1F\n"
                                       "        }\n"
                                       "        [ NALUnit ]\n"
                                       "        {\n"
                                       "            - Length: 3\n"
                                       "            - Data:   68 EB E3\n"
                                       "        }\n"
                                       "    }\n"
                                       "    [ pasp ]\n"
                                       "}");
}

TEST(AvcConfiguration, ReadsTheFieldsAndTheParameterSetsInOrder) {
    const auto avcC = ParseBox<ISOBMFF::AVCC>("avcC", AvcConfigurationPayload());
    ASSERT_NE(avcC, nullptr);
    EXPECT_EQ(avcC->GetConfigurationVersion(), 1u);
    EXPECT_EQ(avcC->GetAVCProfile(), 100u);
    EXPECT_EQ(avcC->GetProfileCompatibility(), 0u);
    EXPECT_EQ(avcC->GetAVCLevel(), 31u);
    // The low two bits of 0xFF. Without the mask the six reserved bits above them would be
    // included and give 255. The set count of 1 comes from 0xE1 in the same way, with five bits.
    EXPECT_EQ(avcC->GetLengthSizeMinusOne(), 3u);
    EXPECT_EQ(avcC->GetNumberOfSequenceParameterSets(), 1u);
    EXPECT_EQ(avcC->GetNumberOfPictureParameterSets(), 1u);
    ASSERT_EQ(avcC->GetSequenceParameterSets().size(), 1u);
    ASSERT_EQ(avcC->GetPictureParameterSets().size(), 1u);
    // The data is the unit alone, without the 16-bit length that stands before it in the payload.
    EXPECT_EQ(avcC->GetSequenceParameterSets()[0]->GetData(), (Bytes{0x67, 0x64, 0x00, 0x1F}));
    EXPECT_EQ(avcC->GetPictureParameterSets()[0]->GetData(), (Bytes{0x68, 0xEB, 0xE3}));
    const auto children = avcC->DisplayChildren();
    ASSERT_EQ(children.size(), 2u);
    // Display order is all sequence parameter sets, then all picture parameter sets. The
    // comparison is between pointers, so the display list has to hold the same objects as the two
    // getters and not copies.
    EXPECT_EQ(children[0], avcC->GetSequenceParameterSets()[0]);
    EXPECT_EQ(children[1], avcC->GetPictureParameterSets()[0]);
}

TEST(AvcConfiguration, StopsAPictureParameterSetListCutShortByThePayload) {
    // Three picture parameter sets announced, one present; the high-profile extension is absent.
    const auto payload = Concat({{1, 66, 0xC0, 30, 0xFC, 0xE0, 3}, U16(0)});
    const auto avcC = ParseBox<ISOBMFF::AVCC>("avcC", payload);
    ASSERT_NE(avcC, nullptr);
    EXPECT_EQ(avcC->GetLengthSizeMinusOne(), 0u);
    EXPECT_EQ(avcC->GetNumberOfSequenceParameterSets(), 0u);
    // The announced number is kept as it was read, even though fewer sets are present. Code that
    // walks the sets must use the size of the list, here 1, and not this number.
    EXPECT_EQ(avcC->GetNumberOfPictureParameterSets(), 3u);
    ASSERT_EQ(avcC->GetPictureParameterSets().size(), 1u);
    EXPECT_TRUE(avcC->GetPictureParameterSets()[0]->GetData().empty());
    const auto properties = avcC->PropertyList();
    // Index 6 is the announced count and index 8 the count of units held, so the description shows
    // both when they disagree. The indexes depend on the fixed order of the property list.
    EXPECT_EQ(properties[6], (std::pair<std::string, std::string>{"Number of Picture Parameter Sets", "3"}));
    EXPECT_EQ(properties[8], (std::pair<std::string, std::string>{"PPS NAL Units", "1"}));
    // A unit of length 0 still prints its data line, which ends in the padding spaces. Those
    // spaces are part of the expected text.
    EXPECT_EQ(avcC->GetPictureParameterSets()[0]->DescriptionText(), "[ NALUnit ]\n"
                                                                     "{\n"
                                                                     "    - Length: 0\n"
                                                                     "    - Data:   \n"
                                                                     "}");
}

TEST(AvcConfiguration, IgnoresTheHighProfileExtension) {
    auto payload = AvcConfigurationPayload();
    // These four bytes lie behind the one announced picture parameter set. A reader that went on
    // to the end of the payload would take 0xFDF8 as the length of another set, 65016 bytes, and
    // fail.
    payload.insert(payload.end(), {0xFD, 0xF8, 0xF8, 0x00});
    const auto avcC = ParseBox<ISOBMFF::AVCC>("avcC", payload);
    ASSERT_NE(avcC, nullptr);
    EXPECT_EQ(avcC->GetPictureParameterSets().size(), 1u);
}

// --- Sample tables --------------------------------------------------------------------------

TEST(TimeToSample, ReadsOnePairPerEntryAndRepeatsTheLabels) {
    // Two entries of two words each: 94 samples of 1024 time units, then 1 sample of 768.
    const auto stts = ParseBox<ISOBMFF::STTS>(
        "stts", Concat({FullBoxHeader(0, 0), U32(2), U32(94), U32(1024), U32(1), U32(768)}));
    ASSERT_NE(stts, nullptr);
    // Counts and deltas are kept in two lists of equal length, and the same index in both belongs
    // to one entry.
    EXPECT_EQ(stts->GetSampleCounts(), (std::vector<uint32_t>{94, 1}));
    EXPECT_EQ(stts->GetSampleDeltas(), (std::vector<uint32_t>{1024, 768}));
    // Each entry adds two lines with the same labels, so the properties have to be an ordered list
    // of pairs. A map keyed by label would keep only one entry.
    EXPECT_EQ(stts->DescriptionText(), "[ stts ]\n"
                                       "{\n"
                                       "    - Version:       0\n"
                                       "    - Flags:         0x00000000\n"
                                       "    - Sample Count:  94\n"
                                       "    - Sample Offset: 1024\n"
                                       "    - Sample Count:  1\n"
                                       "    - Sample Offset: 768\n"
                                       "}");
}

TEST(SyncSample, ReadsOneNumberPerEntry) {
    const auto stss =
        ParseBox<ISOBMFF::STSS>("stss", Concat({FullBoxHeader(0, 0), U32(3), U32(1), U32(31), U32(61)}));
    ASSERT_NE(stss, nullptr);
    EXPECT_EQ(stss->GetSampleNumbers(), (std::vector<uint32_t>{1, 31, 61}));
    // The label is repeated once per number, and an empty table would leave only the version and
    // flags lines.
    EXPECT_EQ(stss->DescriptionText(), "[ stss ]\n"
                                       "{\n"
                                       "    - Version:       0\n"
                                       "    - Flags:         0x00000000\n"
                                       "    - Sample Number: 1\n"
                                       "    - Sample Number: 31\n"
                                       "    - Sample Number: 61\n"
                                       "}");
}

TEST(SyncSample, IgnoresBytesAfterTheCountedEntries) {
    // The count is 1, so the 9 is left unread and does not fail the parse. This is the reverse of
    // the sample description, where the payload decides how many entries there are and the count
    // is not followed.
    const auto stss = ParseBox<ISOBMFF::STSS>("stss", Concat({FullBoxHeader(0, 0), U32(1), U32(5), U32(9)}));
    ASSERT_NE(stss, nullptr);
    EXPECT_EQ(stss->GetSampleNumbers(), (std::vector<uint32_t>{5}));
}

// --- Protection scheme ----------------------------------------------------------------------

TEST(OriginalFormat, ReadsTheDataFormat) {
    const auto frma = ParseBox<ISOBMFF::FRMA>("frma", {'h', 'v', 'c', '1'});
    ASSERT_NE(frma, nullptr);
    EXPECT_EQ(frma->GetDataFormat(), "hvc1");
    // This box has no version and flags, so its four payload bytes are the format itself and the
    // description has a single line.
    EXPECT_EQ(frma->DescriptionText(), "[ frma ]\n"
                                       "{\n"
                                       "    - Data format: hvc1\n"
                                       "}");
}

struct SchemeCase {
    // Becomes the suffix of the test name, so it has to be unique and made of letters and digits
    // only.
    std::string name;
    // Bit 0 announces a URI behind the scheme version. No other bit is used in these cases.
    uint32_t flags;
    ISOBMFF::Parser::TextForm form;
    // The raw bytes placed after the scheme version, including any length byte, terminator or
    // extra bytes.
    Bytes uri;
    std::string expectedURI;
};

class SchemeType : public testing::TestWithParam<SchemeCase> {};

TEST_P(SchemeType, ReadsTheURIOnlyWhenFlaggedInThePreferredTextForm) {
    const auto& param = GetParam();
    // The fixed part is twelve bytes, four each for version and flags, scheme type and scheme
    // version. The URI bytes start right behind it.
    const auto payload = Concat({FullBoxHeader(0, param.flags), Chars("cenc"), U32(0x10000), param.uri});
    const auto schm = ParseBox<ISOBMFF::SCHM>("schm", payload, param.form);
    ASSERT_NE(schm, nullptr);
    EXPECT_EQ(schm->GetSchemeType(), "cenc");
    EXPECT_EQ(schm->GetSchemeVersion(), 0x10000u);
    EXPECT_EQ(schm->GetSchemeURI(), param.expectedURI);
}

using TextForm = ISOBMFF::Parser::TextForm;

// With the flag clear, URI bytes are ignored even if they are present. In the zero-terminated form
// the text ends at the zero, and in the length-prefixed form the leading 3 takes exactly three
// letters. The extra "x" in both must not reach the result. A length of 0 is a valid empty URI.
INSTANTIATE_TEST_SUITE_P(
    Forms, SchemeType,
    testing::Values(SchemeCase{"NoFlagNoURI", 0, TextForm::ZeroTerminated, {}, ""},
                    SchemeCase{"NoFlagIgnoresBytes", 0, TextForm::ZeroTerminated, {'u', 'r', 'n', 0}, ""},
                    SchemeCase{"ZeroTerminated", 1, TextForm::ZeroTerminated, {'u', 'r', 'n', 0, 'x'}, "urn"},
                    SchemeCase{"LengthPrefixed", 1, TextForm::LengthPrefixed, {3, 'u', 'r', 'n', 'x'}, "urn"},
                    SchemeCase{"LengthPrefixedEmpty", 1, TextForm::LengthPrefixed, {0}, ""}),
    [](const testing::TestParamInfo<SchemeCase>& info) { return info.param.name; });

// The parameterized cases are registered under "Forms/SchemeType", so this plain test can use the
// same name without mixing two fixtures in one suite.
TEST(SchemeType, ShowsAnEmptyURIWhenTheFlagIsClear) {
    const auto schm = ParseBox<ISOBMFF::SCHM>("schm", Concat({FullBoxHeader(0, 0), Chars("cbcs"), U32(1)}));
    ASSERT_NE(schm, nullptr);
    // The URI line is printed even when there is none, so it ends in padding spaces that belong to
    // the expected text.
    EXPECT_EQ(schm->DescriptionText(), "[ schm ]\n"
                                       "{\n"
                                       "    - Version:        0\n"
                                       "    - Flags:          0x00000000\n"
                                       "    - Scheme type:    cbcs\n"
                                       "    - Scheme version: 1\n"
                                       "    - Scheme URI:     \n"
                                       "}");
}

// A QuickTime brand switches the text form for the boxes read after the file type box.
TEST(SchemeType, FollowsTheTextFormSetByAQuickTimeFileType) {
    // The URI is stored as the length 3 and then "urn", with no terminating zero. Read as
    // zero-terminated text, it would run past the end of the box and fail the parse.
    const auto schm = Concat({FullBoxHeader(0, 1), Chars("cenc"), U32(1), U8(3), Chars("urn")});
    const auto sinf = MakeBox("sinf", Concat({MakeBox("frma", {'a', 'v', 'c', '1'}), MakeBox("schm", schm)}));
    // The file type box has to come first, because the form it sets applies only to boxes read
    // after it.
    const auto file = Concat({Ftyp("qt  "), sinf});
    // SetTextForm is not called here, unlike in ParseInMovie, so the brand alone has to bring
    // about the length-prefixed form.
    ISOBMFF::Parser parser;
    ISOBMFF::BinaryDataStream stream(file);
    parser.Parse(stream);
    const auto parsedSinf = parser.GetParsedFile()->FindChildAs<ISOBMFF::ContainerBox>("sinf");
    ASSERT_NE(parsedSinf, nullptr);
    const auto parsedSchm = parsedSinf->FindChildAs<ISOBMFF::SCHM>("schm");
    ASSERT_NE(parsedSchm, nullptr);
    // The length byte is not part of the result. The switch also has to reach a box nested inside
    // "sinf", not only those at the top level of the file.
    EXPECT_EQ(parsedSchm->GetSchemeURI(), "urn");
    // The format is a fixed four-character code, so the text form has no effect on it.
    EXPECT_EQ(parsedSinf->FindChildAs<ISOBMFF::FRMA>("frma")->GetDataFormat(), "avc1");
}
} // namespace
