/*
 * Builds small HEIF files in memory, writes them to temporary files and checks how HEIC::File
 * opens and answers them. A Variant says which boxes to leave out or which brands to name;
 * MakeMeta and MakeFile turn it into bytes, and OpeningError reduces the attempt to open them to
 * one comparable string. The item tests read the unchanged file, whose locations and property
 * associations include deliberately bad entries. The expected strings there depend on the exact
 * payloads, offsets and indices chosen in MakeMeta, so these must change together.
 */
#include "HEIC/File.hpp"
#include "HEIFFixture.hpp"

#include <ISOBMFF/IROT.hpp>
#include <ISOBMFF/ISPE.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace PipelineTests;

// What a fixture leaves out or changes compared with a good file.
struct Variant {
    // Each flag set to false drops one box, except that ftyp is replaced by a free box. The ipco
    // and ipma flags have an effect only while iprp is true, as both boxes are its children.
    bool ftyp = true, meta = true, iinf = true, iloc = true, iprp = true, ipco = true, ipma = true,
         pitm = true, iref = true, idat = true;
    std::string major = "heic";
    std::vector<std::string> compatible = {"mif1", "heic"};
};

// Letters stand in idat and digits in mdat, so the bytes of an item show which of the two they
// were read from.
Bytes const idatPayload = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
Bytes const mdatPayload = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

// Items: 1 a grid (primary) of the tiles 2 and 3; 4 from idat with a base offset that does not apply;
// 5 from two file extents; 6 located twice; 7 reaching past the idat payload; 8 past the end of the file;
// 10 built another way.
Bytes MakeMeta(Variant const& v, std::uint32_t mdatStart) {
    // Each entry holds the item ID, the construction method (0 for file offsets, 1 for idat, 2 for
    // another item), the base offset and the extents as offset and length. Item 5 therefore joins
    // 3 bytes at mdatStart and 2 bytes at mdatStart + 5, giving "012" and "56". Item 7 would end
    // at 6 + 3 = 9 in an idat of 8 bytes.
    std::vector<ItemLocation> const locations = {
        {4, 1, 100, {{0, 4}, {6, 2}}}, {5, 0, mdatStart, {{0, 3}, {5, 2}}},
        {6, 1, 0, {{0, 1}}},           {6, 1, 0, {{1, 2}}},
        {7, 1, 0, {{6, 3}}},           {8, 0, mdatStart, {{8, 100}}},
        {10, 2, 0, {{0, 1}}},
    };
    std::vector<Bytes> children = {MakeHDLR()};
    if (v.pitm) {
        children.push_back(MakePITM(1));
    }
    if (v.iinf) {
        // Items 6, 7, 8 and 10 have locations but are not listed here, so they can be read by ID
        // without appearing among the file's item IDs.
        children.push_back(MakeIINF({{1, "grid"}, {2, "hvc1"}, {3, "hvc1"}, {4, "Exif"}, {5, "unci"}}));
    }
    if (v.iloc) {
        children.push_back(MakeILOC(locations));
    }
    if (v.iprp) {
        std::vector<Bytes> boxes;
        if (v.ipco) {
            // The order matters, because associations name properties by their position counted
            // from 1: the two sizes are 1 and 2, the rotation is 3.
            boxes.push_back(
                MakeBox("ipco", Join({MakeISPE(64, 32), MakeISPE(32, 32), MakeBox("irot", {1})})));
        }
        if (v.ipma) {
            // Two entries follow the count. Item 1 has four associations, 1, 0, 3 and 4, of which
            // 0 means no property and 4 is past the list of three. Item 2 has one, 0x82, which is
            // the essential bit 0x80 plus index 2.
            boxes.push_back(
                MakeFullBox("ipma", 0, 0, Join({U32(2), U16(1), {4, 1, 0, 3, 4}, U16(2), {1, 0x82}})));
        }
        children.push_back(MakeBox("iprp", Join(boxes)));
    }
    if (v.iref) {
        children.push_back(MakeIREF(1, {2, 3}));
    }
    if (v.idat) {
        children.push_back(MakeBox("idat", idatPayload));
    }
    return MakeFullBox("meta", 0, 0, Join(children));
}

Bytes MakeFile(Variant const& v = {}) {
    // Without a file type box the file starts with free space, which is still an ISO media file.
    Bytes const ftyp = v.ftyp ? MakeFTYP(v.major, v.compatible) : MakeBox("free", {});
    // The locations inside meta need the position of the mdat payload, which itself depends on the
    // size of meta. A first build with position 0 supplies that size, so MakeMeta must give the
    // same length for any position. The 8 is the mdat box header.
    std::uint32_t const mdatStart = static_cast<std::uint32_t>(ftyp.size() + MakeMeta(v, 0).size() + 8);
    Bytes const meta = v.meta ? MakeMeta(v, mdatStart) : Bytes{};
    return Join({ftyp, meta, MakeBox("mdat", mdatPayload)});
}

// Returns the message of the error or "opened", so that one table can hold both failures and
// successes. Only std::runtime_error is turned into text; another exception type would escape and
// fail the test.
std::string OpeningError(Bytes const& content) {
    TemporaryFile file(content);
    try {
        HEIC::File opened{HEIC::Path(file.Path())};
    } catch (std::runtime_error const& error) {
        return error.what();
    }
    return "opened";
}

struct ValidationCase {
    char const* name;
    Variant variant;
    char const* message;
};

// Starts from the good file and applies one change. The parameter is a plain function pointer, so
// the lambdas passed to it cannot capture anything.
Variant With(void (*change)(Variant&)) {
    Variant v;
    change(v);
    return v;
}

class HEICFileValidationTests : public testing::TestWithParam<ValidationCase> {};

TEST_P(HEICFileValidationTests, ReportsTheFirstFault) {
    EXPECT_EQ(OpeningError(MakeFile(GetParam().variant)), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HEICFileValidationTests,
    testing::Values(
        ValidationCase{"Good", {}, "opened"},
        ValidationCase{"NoFTYP", With([](Variant& v) { v.ftyp = false; }), "FTYP box is missing"},
        ValidationCase{"NoMETA", With([](Variant& v) { v.meta = false; }), "META box is missing"},
        // The brand is checked before the item boxes.
        ValidationCase{"GenericBrandOnly", With([](Variant& v) {
                           v.major = "mif1";
                           v.compatible = {"mif1", "miaf"};
                           v.iinf = false;
                       }),
                       "File is not HEVC encoded"},
        ValidationCase{"OtherHEVCBrand", With([](Variant& v) {
                           v.major = "hevc";
                           v.compatible = {"hevc", "mif1"};
                       }),
                       "File is not HEVC encoded"},
        ValidationCase{"GenericBrandWithHEIC", With([](Variant& v) {
                           v.major = "mif1";
                           v.compatible = {"mif1", "heic"};
                       }),
                       "opened"},
        ValidationCase{"GenericBrandWithHEIX", With([](Variant& v) {
                           v.major = "mif1";
                           v.compatible = {"heix"};
                       }),
                       "opened"},
        ValidationCase{"HEIXMajor", With([](Variant& v) {
                           v.major = "heix";
                           // With no compatible brands at all, the major brand has to be enough.
                           v.compatible = {};
                       }),
                       "opened"},
        ValidationCase{"NoIINF", With([](Variant& v) { v.iinf = false; }), "META.IINF box is missing"},
        ValidationCase{"NoILOCNorPITM", With([](Variant& v) {
                           // Two boxes are missing, and the expected message fixes which is
                           // reported: iloc is checked before pitm.
                           v.iloc = false;
                           v.pitm = false;
                       }),
                       "META.ILOC box is missing"},
        ValidationCase{"NoIPRP", With([](Variant& v) { v.iprp = false; }), "META.IPRP box is missing"},
        ValidationCase{"NoPITM", With([](Variant& v) { v.pitm = false; }), "META.PITM box is missing"},
        ValidationCase{"NoIPCO", With([](Variant& v) { v.ipco = false; }), "META.IPRP.IPCO box is missing"},
        ValidationCase{"NoIPMA", With([](Variant& v) { v.ipma = false; }), "META.IPRP.IPMA box is missing"},
        ValidationCase{"NoIREFNorIDAT", With([](Variant& v) {
                           // Both boxes are optional when opening; a missing idat matters only
                           // once an item stored in it is read.
                           v.iref = false;
                           v.idat = false;
                       }),
                       "opened"}),
    [](testing::TestParamInfo<ValidationCase> const& info) { return info.param.name; });

TEST(HEICFileTests, OtherContentFailsOrIsRecognisedBySignature) {
    Bytes const jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
    Bytes const png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    // This text is as long as the PNG sample, so it is refused for its content and not for being
    // too short.
    EXPECT_EQ(OpeningError({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}),
              "File is not a valid HEIC file");
    EXPECT_EQ(OpeningError({}), "Invalid read - Not enough data available");
    // These are the first four bytes of the JPEG sample that opens below, but too few to be
    // recognised, so the error is the same as for an empty file.
    EXPECT_EQ(OpeningError({0xFF, 0xD8, 0xFF, 0xE0}), "Invalid read - Not enough data available");
    EXPECT_EQ(OpeningError(jpeg), "opened");
    EXPECT_EQ(OpeningError(png), "opened");

    TemporaryFile jpegFile(jpeg), pngFile(png);
    HEIC::File const asJPEG{HEIC::Path(jpegFile.Path())};
    HEIC::File const asPNG{HEIC::Path(pngFile.Path())};
    EXPECT_TRUE(asJPEG.IsJPEG());
    EXPECT_FALSE(asJPEG.IsPNG());
    EXPECT_TRUE(asPNG.IsPNG());
    EXPECT_FALSE(asPNG.IsJPEG());
    EXPECT_EQ(asJPEG.GetPath(), jpegFile.Path());
    // Item questions on a file without items have empty answers.
    std::vector<std::uint8_t> data = {1};
    // The vector starts with one byte, so finding it empty shows that the call discards earlier
    // content.
    asPNG.GetItemData(1, data);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(asJPEG.GetPrimaryItemID(), 0u);
    EXPECT_EQ(asJPEG.GetItemType(1), "");
    EXPECT_TRUE(asJPEG.GetItemIDs().empty());
    EXPECT_TRUE(asJPEG.GetItemReferences(1).empty());
    EXPECT_TRUE(asJPEG.GetItemProperties(1).empty());
}

class HEICFileItemTests : public testing::Test {
protected:
    // Members are initialized in this order, so the temporary file exists before it is opened, and
    // it is destroyed after the File.
    TemporaryFile fixture{MakeFile()};
    HEIC::File file{HEIC::Path(fixture.Path())};

    // The leading 'x' exposes a read that appends instead of replacing: item 5 would then give
    // "x01256".
    std::string Data(std::uint32_t itemID) const {
        std::vector<std::uint8_t> data = {'x'};
        file.GetItemData(itemID, data);
        return {data.begin(), data.end()};
    }
};

TEST_F(HEICFileItemTests, AnswersItemTypesAndReferences) {
    EXPECT_FALSE(file.IsJPEG());
    EXPECT_FALSE(file.IsPNG());
    EXPECT_EQ(file.GetPrimaryItemID(), 1u);
    // The IDs come from the item list and not from the locations, which also name 6, 7, 8 and 10.
    EXPECT_EQ(file.GetItemIDs(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(file.GetItemType(1), "grid");
    EXPECT_EQ(file.GetItemType(3), "hvc1");
    EXPECT_EQ(file.GetItemType(99), "");
    EXPECT_EQ(file.GetItemReferences(1), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_TRUE(file.GetItemReferences(2).empty());
    EXPECT_TRUE(file.GetFTYP() && file.GetMETA() && file.GetIINF() && file.GetILOC() && file.GetIPRP() &&
                file.GetIREF() && file.GetIDAT() && file.GetPITM() && file.GetIPCO() && file.GetIPMA());
}

TEST_F(HEICFileItemTests, PropertiesSkipIndexZeroAndIndicesPastTheList) {
    auto const properties = file.GetItemProperties(1);
    // Of item 1's indices 1, 0, 3 and 4, only 1 and 3 name a property, and their order is kept.
    ASSERT_EQ(properties.size(), 2u);
    auto const size = std::dynamic_pointer_cast<ISOBMFF::ISPE>(properties[0]);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->GetDisplayWidth(), 64u);
    auto const rotation = std::dynamic_pointer_cast<ISOBMFF::IROT>(properties[1]);
    ASSERT_TRUE(rotation);
    // The angle is the stored value in quarter turns, not degrees.
    EXPECT_EQ(rotation->GetAngle(), 1);
    // The essential bit is not a part of the index.
    auto const tile = file.GetItemProperties(2);
    // Taken whole, 0x82 would be index 130, past the list, and the item would have no properties.
    ASSERT_EQ(tile.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<ISOBMFF::ISPE>(tile[0])->GetDisplayWidth(), 32u);
    // Item 3 is listed but has no association entry.
    EXPECT_TRUE(file.GetItemProperties(3).empty());
}

TEST_F(HEICFileItemTests, ReadsItemBytesFromIDATAndFileExtents) {
    EXPECT_EQ(Data(4), "ABCDGH"); // base offset 100 does not apply to idat
    EXPECT_EQ(Data(5), "01256");
    // The first location of item 6 would give "A", the second gives two bytes from offset 1.
    EXPECT_EQ(Data(6), "BC"); // the last location of an item wins
    EXPECT_EQ(Data(10), "");  // built from another item: nothing
    EXPECT_EQ(Data(99), "");  // no location
    // Reads leave the stream where the next one expects it.
    EXPECT_EQ(Data(5), "01256");
}

// Covers one extent that overruns idat and one that overruns the file, and then reads a good item
// to show that the File stays usable after both errors.
TEST_F(HEICFileItemTests, ExtentsOutsideTheirDataFailWithoutReadingOutside) {
    std::vector<std::uint8_t> data;
    try {
        file.GetItemData(7, data);
        FAIL() << "expected an error";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), "Item extent lies outside the META.IDAT box");
    }
    EXPECT_TRUE(data.empty());
    // Item 8 asks for 100 bytes where only 2 of the payload are left, and mdat is the last box in
    // the file.
    EXPECT_THROW(file.GetItemData(8, data), std::runtime_error);
    // The stream is back at its start after a failed read.
    EXPECT_EQ(Data(5), "01256");
}

// The file opens without idat, and the error appears only when item 4, which is located there, is
// read.
TEST(HEICFileTests, AnIDATItemWithoutIDATFails) {
    Variant v;
    v.idat = false;
    v.iref = false;
    TemporaryFile fixture(MakeFile(v));
    HEIC::File const file{HEIC::Path(fixture.Path())};
    EXPECT_TRUE(file.GetItemReferences(1).empty());
    EXPECT_FALSE(file.GetIREF());
    EXPECT_FALSE(file.GetIDAT());
    std::vector<std::uint8_t> data;
    try {
        file.GetItemData(4, data);
        FAIL() << "expected an error";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), "META.IDAT box is missing");
    }
}

// Item 1's position, 0x8000000000000000, is one more than the largest signed 64-bit value. For
// item 2, 0xFFFFFFFFFFFFFFFF plus 2 would wrap to 1 in unsigned arithmetic, a position inside the
// file, so a wrapped sum could pass for a valid one. Both have to end in the same cast error.
TEST(HEICFileTests, PositionsBeyondSigned64BitsAreRefused) {
    Bytes const meta =
        MakeFullBox("meta", 0, 0,
                    Join({MakeHDLR(), MakePITM(1), MakeIINF({{1, "unci"}, {2, "unci"}}),
                          MakeWideILOC({{1, 0x8000000000000000ull, 0, 1}, {2, 0xFFFFFFFFFFFFFFFFull, 2, 1}}),
                          MakeIPRP({}, {})}));
    TemporaryFile fixture(Join({MakeFTYP("heic", {}), meta}));
    HEIC::File const file{HEIC::Path(fixture.Path())};
    for (std::uint32_t id : {1u, 2u}) {
        std::vector<std::uint8_t> data;
        try {
            file.GetItemData(id, data);
            // Unlike FAIL, this does not leave the test, so the second item is still tried when
            // the first gives no error.
            ADD_FAILURE() << "expected an error for item " << id;
        } catch (std::runtime_error const& error) {
            EXPECT_STREQ(error.what(), "Bad numeric cast") << "item " << id;
        }
    }
}

} // namespace
