/*
 * Builds hvcC boxes byte by byte and checks what parsing makes of them: scalar fields, nested
 * arrays of NAL units, failures and printed text. Configuration supplies the fixed head and
 * NALArray the variable tail; the tests join them with Concat, wrap them with MakeBox and pass the
 * result to ParseBoxAs or ParseBoxFailure. The array count is set apart from the arrays appended,
 * so the two can disagree. A list that stops between arrays is accepted, while one that stops
 * inside an array is an error.
 */
#include <ISOBMFF/HVCC.hpp>

#include "BoxBytes.hpp"

#include <gtest/gtest.h>

using namespace ISOBMFF;
using namespace BoxBytes;

namespace {
// The fixed 23 bytes before the arrays: Main profile, level 90, 4:2:0, 8 bits, 4-byte lengths.
Bytes Configuration(const Bytes& constraintFlags, uint8_t arrayCount) {
    // Several of these bytes pack more than one field. 0x21 is 00 1 00001: profile space 0, tier
    // flag 1, profile 1. Of 0xF000 the low 12 bits count, giving segmentation 0. The low bits of
    // 0xFC, 0xFD, 0xF8 and 0xF9 give 0, 1, 0 and 1 for parallelism, chroma format, luma depth and
    // chroma depth. 0x0F is 00 001 1 11: constant frame rate 0, one temporal layer, nested 1,
    // length size minus one 3.
    return Concat({{0x01, 0x21},
                   U32(0x60000000),
                   constraintFlags,
                   {90},
                   U16(0xF000),
                   {0xFC, 0xFD, 0xF8, 0xF9},
                   U16(0),
                   {0x0F},
                   {arrayCount}});
}

// Six bytes because the constraint flags are a 48-bit field; another length would shift the level
// and what follows it.
const Bytes noConstraints(6, 0);

// Each unit gets a 16-bit length in front, so an empty unit still takes two bytes. Bit 7 of the
// header is the completeness flag and the low six bits are the unit type: 0xA0 is complete with
// type 32, 0x21 is incomplete with type 33.
Bytes NALArray(uint8_t header, std::initializer_list<Bytes> units) {
    Bytes bytes = Concat({{header}, U16(static_cast<uint16_t>(units.size()))});
    for (const auto& unit : units) {
        bytes = Concat({bytes, U16(static_cast<uint16_t>(unit.size())), unit});
    }
    return bytes;
}
} // namespace

TEST(HVCC, ReadsTheConfigurationFields) {
    const auto hvcc = ParseBoxAs<HVCC>(MakeBox("hvcC", Configuration({0x90, 0, 0, 0, 0, 0}, 0)));
    ASSERT_NE(hvcc, nullptr);
    EXPECT_EQ(hvcc->GetConfigurationVersion(), 1u);
    EXPECT_EQ(hvcc->GetGeneralProfileSpace(), 0u);
    EXPECT_EQ(hvcc->GetGeneralTierFlag(), 1u);
    EXPECT_EQ(hvcc->GetGeneralProfileIDC(), 1u);
    EXPECT_EQ(hvcc->GetGeneralProfileCompatibilityFlags(), 0x60000000u);
    // The six bytes are read big-endian, so the leading 0x90 lands in bits 40 to 47.
    EXPECT_EQ(hvcc->GetGeneralConstraintIndicatorFlags(), 0x900000000000u);
    EXPECT_EQ(hvcc->GetGeneralLevelIDC(), 90u);
    EXPECT_EQ(hvcc->GetMinSpatialSegmentationIDC(), 0u);
    EXPECT_EQ(hvcc->GetParallelismType(), 0u);
    EXPECT_EQ(hvcc->GetChromaFormat(), 1u);
    EXPECT_EQ(hvcc->GetBitDepthLumaMinus8(), 0u);
    EXPECT_EQ(hvcc->GetBitDepthChromaMinus8(), 1u);
    EXPECT_EQ(hvcc->GetAvgFrameRate(), 0u);
    EXPECT_EQ(hvcc->GetConstantFrameRate(), 0u);
    EXPECT_EQ(hvcc->GetNumTemporalLayers(), 1u);
    EXPECT_EQ(hvcc->GetTemporalIdNested(), 1u);
    EXPECT_EQ(hvcc->GetLengthSizeMinusOne(), 3u);
    EXPECT_TRUE(hvcc->GetArrays().empty());
}

TEST(HVCC, ReadsArraysOfNALUnits) {
    const auto hvcc = ParseBoxAs<HVCC>(
        MakeBox("hvcC", Concat({Configuration(noConstraints, 2), NALArray(0xA0, {{0x40, 0x01, 0x0C}}),
                                NALArray(0x21, {{0x42, 0x01}, {}})})));
    ASSERT_NE(hvcc, nullptr);
    const auto arrays = hvcc->GetArrays();
    ASSERT_EQ(arrays.size(), 2u);
    EXPECT_TRUE(arrays[0]->GetArrayCompleteness());
    EXPECT_EQ(arrays[0]->GetNALUnitType(), 32u);
    EXPECT_EQ(arrays[0]->GetNALUnits()[0]->GetPayload(), (Bytes{0x40, 0x01, 0x0C}));
    EXPECT_FALSE(arrays[1]->GetArrayCompleteness());
    EXPECT_EQ(arrays[1]->GetNALUnitType(), 33u);
    ASSERT_EQ(arrays[1]->GetNALUnits().size(), 2u);
    // A zero-length unit is kept as an entry with no payload, not dropped, so positions still
    // match the file.
    EXPECT_TRUE(arrays[1]->GetNALUnits()[1]->GetPayload().empty());
}

TEST(HVCC, ArrayListEndsWithThePayload) {
    // The count byte says three but two arrays follow. Running out of bytes where a new array
    // would start just ends the list, so a count that is too high is no error in itself.
    const auto hvcc = ParseBoxAs<HVCC>(MakeBox(
        "hvcC", Concat({Configuration(noConstraints, 3), NALArray(0x20, {{1}}), NALArray(0x21, {{2}})})));
    ASSERT_NE(hvcc, nullptr);
    EXPECT_EQ(hvcc->GetArrays().size(), 2u);
}

TEST(HVCC, TruncatedFieldsFail) {
    const Bytes configuration = Configuration(noConstraints, 1);
    // In order: the array count is missing; the unit count is cut after one of its two bytes; a
    // unit claims three bytes and has two; 65535 units are announced and one is there. Unlike a
    // missing array, a missing unit is an error.
    const Bytes cases[] = {
        Bytes(configuration.begin(), configuration.end() - 1),
        Concat({configuration, {0x20, 0x00}}),
        Concat({configuration, {0x20}, U16(1), U16(3), {1, 2}}),
        Concat({configuration, {0x20}, U16(0xFFFF), U16(1), {1}}),
    };
    for (const auto& payload : cases) {
        EXPECT_EQ(ParseBoxFailure(MakeBox("hvcC", payload)), "Invalid read - Not enough data available");
    }
}

TEST(HVCC, Description) {
    const auto hvcc = ParseBoxAs<HVCC>(MakeBox(
        "hvcC", Concat({Configuration({0x90, 0, 0, 0, 0, 0}, 1), NALArray(0xA2, {{0x44, 0x01, 0xC1}, {}})})));
    ASSERT_NE(hvcc, nullptr);
    // The text is compared whole, so spacing and order count. The constraint flags are padded to
    // 16 hex digits, 0xA2 shows as complete with type 34, and the empty unit still prints a data
    // line, which ends in a space.
    EXPECT_EQ(hvcc->DescriptionText(), "[ hvcC ]\n"
                                       "{\n"
                                       "    - Configuration version:               1\n"
                                       "    - General profile space:               0\n"
                                       "    - General tier flag:                   0x01\n"
                                       "    - General profile IDC:                 1\n"
                                       "    - General profile compatibility flags: 0x60000000\n"
                                       "    - General constraint indicator flags:  0x0000900000000000\n"
                                       "    - General level IDC:                   90\n"
                                       "    - Min spacial segmentation IDC:        0\n"
                                       "    - Parallelism type:                    0\n"
                                       "    - Chroma format:                       1\n"
                                       "    - Bit depth luma minus 8:              0\n"
                                       "    - Bit depth chroma minus 8:            1\n"
                                       "    - Avg frame rate:                      0\n"
                                       "    - Constant frame rate:                 0\n"
                                       "    - Num temporal layers:                 1\n"
                                       "    - Temporal id nested:                  1\n"
                                       "    - Length size minus one:               3\n"
                                       "    - Arrays:                              1\n"
                                       "}\n"
                                       "{\n"
                                       "    [ Array ]\n"
                                       "    {\n"
                                       "        - Array completeness: yes\n"
                                       "        - NAL unit type:      34\n"
                                       "        - NAL units:          2\n"
                                       "    }\n"
                                       "    {\n"
                                       "        [ NALUnit ]\n"
                                       "        {\n"
                                       "            - Data: 44 01 C1\n"
                                       "            - Size: 3\n"
                                       "        }\n"
                                       "        [ NALUnit ]\n"
                                       "        {\n"
                                       "            - Data: \n"
                                       "            - Size: 0\n"
                                       "        }\n"
                                       "    }\n"
                                       "}");
}
