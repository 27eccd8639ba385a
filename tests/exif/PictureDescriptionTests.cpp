/*
 * Checks which EXIF and XMP items of a HEIF file belong to a given picture, and how an EXIF item's
 * bytes become one uniform block. The tests build small files whose pictures have no coded data,
 * only item entries, references and metadata, then write them to a temporary file and open that.
 * The first part compares item IDs chosen by the links, the second reads the blocks and gathered
 * metadata of two pictures in one file. The last part needs no file and passes item bytes straight
 * to ExifBlockOfItem.
 */
#include "../pipeline/HEIFFixture.hpp"
#include "HEIC/File.hpp"
#include "TiffBuilder.hpp"
#include "exif/ExifRecord.hpp"
#include "exif/ImageMetadata.hpp"
#include "exif/PictureDescription.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace PipelineTests;

// An EXIF block ("Exif", two zeros, TIFF) with a Make and an Orientation in IFD0.
Bytes MakeAndOrientationBlock(std::string const& make, std::uint16_t orientation) {
    TiffBuilder tiff(true);
    // The string follows the two-entry IFD, at 8 + 2 + 2 * 12 + 4 = 38. TIFF keeps values of up to
    // four bytes inside the entry, so make needs at least four characters for its zero-terminated
    // text to belong at an offset.
    std::uint32_t const makeOffset = TiffBuilder::After(8, 2);
    tiff.Header().U16(2);
    tiff.Entry(0x010F, TiffBuilder::Ascii, static_cast<std::uint32_t>(make.size() + 1), makeOffset);
    tiff.ShortEntry(0x0112, orientation).U32(0).Text(make).U8(0);
    return tiff.bytes;
}

// The Exif item of Apple's layout: the offset 6 skips "Exif" and two zeros.
Bytes AppleExifItem(Bytes const& block) {
    return Join({U32(6), block});
}

// A file whose items all live in idat: each item of items with its bytes in data (none for pictures),
// linked by references; item 1 is the primary.
Bytes DescribedFile(std::vector<ItemInfo> const& items, std::vector<Reference> const& references,
                    std::map<std::uint16_t, Bytes> const& data) {
    std::vector<ItemLocation> locations;
    Bytes idat;
    for (auto const& [id, bytes] : data) {
        // The offset is the size of idat before this item's bytes are added, so the location has
        // to be recorded first. With two "Item" blocks of 53 bytes, the first gets offset 0 and
        // the second 53.
        locations.push_back(
            {id,
             1,
             0,
             {{static_cast<std::uint32_t>(idat.size()), static_cast<std::uint32_t>(bytes.size())}}});
        idat = Join({idat, bytes});
    }
    std::vector<Bytes> children = {MakeHDLR(), MakePITM(1), MakeIINF(items), MakeILOC(locations),
                                   MakeIPRP({MakeISPE(64, 64)}, {{1, {1}}})};
    // Without references the box is left out altogether, which is how the unlinked cases are
    // built.
    if (!references.empty()) {
        children.push_back(MakeReferences(0, references));
    }
    children.push_back(MakeBox("idat", idat));
    return Join({MakeFTYP("heic", {"mif1", "heic"}), MakeFullBox("meta", 0, 0, Join(children))});
}

// The temporary file has to exist while the description is looked up. The result is returned by
// value, so it can be used after the file object is gone.
HEIC::PictureDescription DescriptionIn(Bytes const& content, std::uint32_t pictureID) {
    TemporaryFile file(content);
    return HEIC::FindPictureDescription(HEIC::File{HEIC::Path(file.Path())}, pictureID);
}

// The expected value holds the ID of the EXIF item, then that of the XMP item, with 0 for none.
struct DescriptionCase {
    char const* name;
    std::vector<ItemInfo> items;
    std::vector<Reference> references;
    std::uint32_t pictureID;
    HEIC::PictureDescription expected;
};

// This has to stay above the table that uses it, because such objects are initialised in the order
// of their definition.
std::string const xmpType = "application/rdf+xml";

// A reference runs from its second field to the listed items: "cdsc" from metadata to the picture
// it describes, "dimg" from a grid to its tiles, "thmb" from a thumbnail to its master. A link to
// the picture itself wins over one to a tile, and both win over an item without a link.
DescriptionCase const descriptionCases[] = {
    // The link decides, not the item order: the first Exif item describes the second picture.
    {"FirstOfTwoPictures",
     {{1, "hvc1"}, {2, "hvc1"}, {10, "Exif"}, {11, "Exif"}},
     {{"cdsc", 10, {2}}, {"cdsc", 11, {1}}},
     1,
     {11, 0}},
    {"SecondOfTwoPictures",
     {{1, "hvc1"}, {2, "hvc1"}, {10, "Exif"}, {11, "Exif"}},
     {{"cdsc", 10, {2}}, {"cdsc", 11, {1}}},
     2,
     {10, 0}},
    {"LinkedToATileOfTheGrid",
     {{1, "grid"}, {2, "hvc1"}, {3, "hvc1"}, {10, "Exif"}, {11, "mime", xmpType}},
     {{"dimg", 1, {2, 3}}, {"cdsc", 10, {3}}, {"cdsc", 11, {2}}},
     1,
     {10, 11}},
    {"ThePictureItselfBeforeItsTile",
     {{1, "grid"}, {2, "hvc1"}, {10, "Exif"}, {11, "Exif"}},
     {{"dimg", 1, {2}}, {"cdsc", 10, {2}}, {"cdsc", 11, {1}}},
     1,
     {11, 0}},
    {"OneItemDescribingBothPictures",
     {{1, "hvc1"}, {2, "hvc1"}, {10, "Exif"}},
     {{"cdsc", 10, {1, 2}}},
     2,
     {10, 0}},
    // An item without a link describes the file as a whole, that is its primary picture.
    {"UnlinkedItemsGoToThePrimary", {{1, "hvc1"}, {10, "Exif"}, {11, "mime", xmpType}}, {}, 1, {10, 11}},
    {"UnlinkedItemsAreNotAnotherPicturesOwn",
     {{1, "hvc1"}, {2, "hvc1"}, {10, "Exif"}, {11, "mime", xmpType}},
     {},
     2,
     {0, 0}},
    {"ALinkedItemBeforeAnUnlinkedOne",
     {{1, "hvc1"}, {10, "Exif"}, {11, "Exif"}},
     {{"cdsc", 11, {1}}},
     1,
     {11, 0}},
    {"AnotherPicturesItemIsNotTaken",
     {{1, "hvc1"}, {2, "hvc1"}, {10, "Exif"}, {11, "mime", xmpType}},
     {{"cdsc", 10, {2}}, {"cdsc", 11, {2}}},
     1,
     {0, 0}},
    // Only XMP counts among the "mime" items; what describes a thumbnail is not its master's.
    {"OtherMimeItemsAndTheThumbnailsOwnAreNoDescription",
     {{1, "hvc1"}, {2, "hvc1"}, {10, "Exif"}, {11, "mime", "image/jpeg"}},
     {{"thmb", 2, {1}}, {"cdsc", 10, {2}}, {"cdsc", 11, {1}}},
     1,
     {0, 0}},
};

class FindPictureDescriptionTest : public testing::TestWithParam<DescriptionCase> {};

TEST_P(FindPictureDescriptionTest, TakesTheItemsLinkedToThePicture) {
    DescriptionCase const& c = GetParam();
    std::map<std::uint16_t, Bytes> data;
    for (ItemInfo const& item : c.items) {
        // Every item that is not a picture gets the same EXIF bytes, the "mime" ones too. Only IDs
        // are compared, so the links, types and content types have to decide the result.
        if (item.type != "hvc1" && item.type != "grid") {
            data[item.id] = AppleExifItem(MakeAndOrientationBlock("Item", 1));
        }
    }
    HEIC::PictureDescription const found =
        DescriptionIn(DescribedFile(c.items, c.references, data), c.pictureID);
    EXPECT_EQ(found.exifItemID, c.expected.exifItemID);
    EXPECT_EQ(found.xmpItemID, c.expected.xmpItemID);
}

INSTANTIATE_TEST_SUITE_P(Links, FindPictureDescriptionTest, testing::ValuesIn(descriptionCases),
                         [](auto const& info) { return std::string(info.param.name); });

// Two pictures with an Exif item each, of different Make and Orientation; the second picture's item comes
// first in the file.
class TwoPictureFile : public testing::Test {
protected:
    // Members are initialised in the order they are declared: the blocks are needed to build the
    // file, and the file has to exist before it is opened.
    Bytes const firstBlock = MakeAndOrientationBlock("Left", 6);
    Bytes const secondBlock = MakeAndOrientationBlock("Right", 1);
    Bytes const xmp = {'<', 'x', '/', '>'};
    TemporaryFile file{
        DescribedFile({{1, "hvc1"}, {2, "hvc1"}, {10, "Exif"}, {11, "Exif"}, {12, "mime", xmpType}},
                      {{"cdsc", 10, {2}}, {"cdsc", 11, {1}}, {"cdsc", 12, {1}}},
                      {{10, AppleExifItem(secondBlock)}, {11, AppleExifItem(firstBlock)}, {12, xmp}})};
    HEIC::File const opened{HEIC::Path(file.Path())};
};

std::string MakeOf(Bytes const& block) {
    HEIC::ExifRecord record;
    HEIC::ResetExifRecord(record);
    EXPECT_EQ(HEIC::ParseExifBlock(record, block.data(), static_cast<std::uint32_t>(block.size())),
              HEIC::ExifParsed);
    return record.Make;
}

TEST_F(TwoPictureFile, EachPictureGetsItsOwnExifAndXmp) {
    // The first picture's block is compared whole, which shows that the offset field in front of
    // it is gone. The second picture has no XMP link, so its packet is empty, not borrowed from
    // the first.
    EXPECT_EQ(HEIC::ExifBlockOfPicture(opened, 1), firstBlock);
    EXPECT_EQ(MakeOf(HEIC::ExifBlockOfPicture(opened, 2)), "Right");
    EXPECT_EQ(HEIC::XmpPacketOfPicture(opened, 1), xmp);
    EXPECT_TRUE(HEIC::XmpPacketOfPicture(opened, 2).empty());
}

TEST_F(TwoPictureFile, TheOrientationFlagFollowsThePicturesOwnBlock) {
    HEIC::ImageMetadata const first = HEIC::GatherImageMetadata(opened, 1, true, "pair.heic");
    HEIC::ImageMetadata const second = HEIC::GatherImageMetadata(opened, 2, true, "pair.heic");
    EXPECT_EQ(MakeOf(first.exifBlock), "Left");
    EXPECT_EQ(MakeOf(second.exifBlock), "Right");
    // The flag is set for both pictures although the second has orientation 1, so it does not mean
    // that the picture is turned.
    EXPECT_TRUE(first.exifOrientation);
    EXPECT_TRUE(second.exifOrientation);
    // With false as the third argument no EXIF block is gathered, even though the picture has one.
    EXPECT_TRUE(HEIC::GatherImageMetadata(opened, 1, false, "pair.heic").exifBlock.empty());
}

struct LayoutCase {
    char const* name;
    Bytes item;
    bool kept;
};

Bytes const block = MakeAndOrientationBlock("Phone", 6);
// The same block without its first six bytes, "Exif" and two zeros. These constants have to stay
// above the table, which is built from them.
Bytes const tiff(block.begin() + 6, block.end());
// FF E1, the segment length, then the APP1 payload.
Bytes const app1Header = Join({{0xFF, 0xE1}, U16(static_cast<std::uint32_t>(block.size() + 2))});

// The offset counts from the end of its own four-byte field to the TIFF header: 6 skips the EXIF
// name, and 10 skips the four APP1 bytes as well. The block is also found when the offset is
// wrong, either 0 in front of the name or 4000 past the end. Items without a TIFF header, or with
// nothing after the field, give an empty block.
LayoutCase const layoutCases[] = {
    {"OffsetPastTheExifHeader", Join({U32(6), block}), true},
    {"OffsetPastAWholeApp1Header", Join({U32(10), app1Header, block}), true},
    {"BareTiffAtOffsetZero", Join({U32(0), tiff}), true},
    {"OffsetZeroBeforeTheExifHeader", Join({U32(0), block}), true},
    {"OffsetPastTheEnd", Join({U32(4000), block}), true},
    {"NoTiffHeader", Join({U32(6), Bytes(40, 0x11)}), false},
    {"OffsetFieldAlone", U32(0), false},
    {"ShorterThanTheOffsetField", {0, 0, 6}, false},
};

class ExifBlockOfItemTest : public testing::TestWithParam<LayoutCase> {};

// Whatever the layout, the block is "Exif", two zeros and the same TIFF structure.
TEST_P(ExifBlockOfItemTest, GivesOneApp1Payload) {
    // The kept layouts are compared with one and the same block, so a missing name has to be added
    // and a leading APP1 header removed.
    Bytes const found = HEIC::ExifBlockOfItem(GetParam().item);
    EXPECT_EQ(found, GetParam().kept ? block : Bytes{});
}

INSTANTIATE_TEST_SUITE_P(Layouts, ExifBlockOfItemTest, testing::ValuesIn(layoutCases),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
