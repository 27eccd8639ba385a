/*
 * Checks the edits made to EXIF blocks and XMP packets: setting the orientation, shrinking an EXIF
 * block to a size limit, and reading from XMP whether a file announces a gain map or a video. The
 * EXIF inputs are laid out by hand with known part sizes, and the results are parsed again or
 * searched as raw bytes. XMP inputs come from text templates into which a test puts its attributes
 * and items. Input that cannot be parsed has to come back unchanged from the orientation edits,
 * and gives no claims.
 */
#include "TiffBuilder.hpp"
#include "exif/ExifRecord.hpp"
#include "exif/MetadataEditing.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The TIFF field type for raw bytes, where the count is the size in bytes.
constexpr std::uint16_t Undefined = 7;

// CameraBlock needs a thumbnailSize of at least 4, the room taken by the JPEG start and end
// markers.
struct Parts {
    std::uint32_t makerNoteSize = 0;
    std::uint32_t thumbnailSize = 0;
};

// IFD0 with Make "Phone", Orientation 6 and the Exif IFD holding a maker note of makerNoteSize bytes;
// IFD1 with an embedded JPEG thumbnail of thumbnailSize bytes.
Bytes CameraBlock(Parts parts) {
    TiffBuilder tiff(true);
    // Entries hold offsets to data written after them, so the positions are worked out first and
    // the writes below have to keep the same order. Offsets count from the TIFF header: Make is at
    // 8 + 2 + 3 * 12 + 4 = 50, the Exif IFD at 56 and the maker note at 74. IFD1 follows the note,
    // and the thumbnail starts 30 bytes after IFD1.
    std::uint32_t const make = TiffBuilder::After(8, 3);
    std::uint32_t const exifIFD = make + 6;
    std::uint32_t const makerNote = TiffBuilder::After(exifIFD, 1);
    std::uint32_t const ifd1 = makerNote + parts.makerNoteSize;
    std::uint32_t const thumbnail = TiffBuilder::After(ifd1, 2);
    tiff.Header().U16(3);
    tiff.Entry(0x010F, TiffBuilder::Ascii, 6, make)
        .ShortEntry(0x0112, 6)
        .Entry(0x8769, TiffBuilder::Long, 1, exifIFD);
    // The offset of the next IFD closes IFD0 and links IFD1. "Phone" and its zero fill the six
    // bytes reserved for Make.
    tiff.U32(ifd1).Text("Phone").U8(0);
    tiff.U16(1).Entry(0x927C, Undefined, parts.makerNoteSize, makerNote).U32(0);
    // The filler 0x4D is the letter M, which the shrink test searches for as a run of the note's
    // full size.
    tiff.bytes.resize(tiff.bytes.size() + parts.makerNoteSize, 0x4D);
    tiff.U16(2)
        .Entry(0x0201, TiffBuilder::Long, 1, thumbnail)
        .Entry(0x0202, TiffBuilder::Long, 1, parts.thumbnailSize);
    tiff.U32(0).U8(0xFF).U8(0xD8);
    // The two markers take four bytes of the thumbnail's size, so only the rest is filled.
    tiff.bytes.resize(tiff.bytes.size() + parts.thumbnailSize - 4, 0x55);
    tiff.U8(0xFF).U8(0xD9);
    return tiff.bytes;
}

// The record is reset before parsing so that the fields start from a known state. A failed parse
// is reported here, and the caller still gets the record.
HEIC::ExifRecord Parsed(Bytes const& block) {
    HEIC::ExifRecord record;
    HEIC::ResetExifRecord(record);
    EXPECT_EQ(HEIC::ParseExifBlock(record, block.data(), static_cast<std::uint32_t>(block.size())),
              HEIC::ExifParsed);
    return record;
}

bool Contains(Bytes const& bytes, std::string const& text) {
    return std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos;
}

TEST(ExifBlockWithOrientation, ChangesOnlyTheOrientation) {
    Bytes const block = CameraBlock({100, 200});
    Bytes const upright = HEIC::ExifBlockWithOrientation(block, 1);
    HEIC::ExifRecord const record = Parsed(upright);
    EXPECT_EQ(record.Orientation, 1);
    EXPECT_EQ(record.Make, "Phone");
    // The layout stays: the value changes in place.
    EXPECT_EQ(upright.size(), block.size());
    // Setting the value already present gives the same bytes, so repeating the edit changes
    // nothing.
    EXPECT_EQ(HEIC::ExifBlockWithOrientation(upright, 1), upright);
}

TEST(ExifBlockWithOrientation, LeavesBlocksWithoutOrientationOrUnreadableAsTheyAre) {
    TiffBuilder withoutOrientation(false);
    withoutOrientation.Header().U16(1).ShortEntry(0x0102, 8).U32(0);
    // The EXIF name and byte order are there, but the TIFF header breaks off before it is
    // complete.
    Bytes const unreadable = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 1, 2, 3};
    EXPECT_EQ(HEIC::ExifBlockWithOrientation(withoutOrientation.bytes, 1), withoutOrientation.bytes);
    EXPECT_EQ(HEIC::ExifBlockWithOrientation(unreadable, 1), unreadable);
    EXPECT_EQ(HEIC::ExifBlockWithOrientation({}, 1), Bytes{});
}

std::string const xmpAround = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:tiff="http://ns.adobe.com/tiff/1.0/" xmlns:xmp="http://ns.adobe.com/xap/1.0/"
 xmp:CreatorTool="Camera" %s/></rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>)";

// The placeholder %s occurs once in the template. With an empty attribute the packet stays well
// formed and names no orientation.
Bytes Xmp(std::string const& attribute) {
    std::string text = xmpAround;
    text.replace(text.find("%s"), 2, attribute);
    return Bytes(text.begin(), text.end());
}

TEST(XmpPacketWithOrientation, SetsTiffOrientationAndKeepsTheRest) {
    // The edited packet is checked by fragments and not as a whole, so its spacing and layout are
    // free to change.
    Bytes const edited = HEIC::XmpPacketWithOrientation(Xmp(R"(tiff:Orientation="6")"), 1);
    EXPECT_TRUE(Contains(edited, R"(tiff:Orientation="1")")) << std::string(edited.begin(), edited.end());
    EXPECT_FALSE(Contains(edited, R"(tiff:Orientation="6")"));
    EXPECT_TRUE(Contains(edited, R"(xmp:CreatorTool="Camera")"));
}

TEST(XmpPacketWithOrientation, LeavesPacketsThatAgreeOrNameNoneOrDoNotParse) {
    Bytes const agreeing = Xmp(R"(tiff:Orientation="1")");
    Bytes const without = Xmp("");
    // The packet breaks off inside its first tag, so it cannot be parsed as XML.
    Bytes const broken = {'<', 'x', ':', 'x', 'm', 'p'};
    EXPECT_EQ(HEIC::XmpPacketWithOrientation(agreeing, 1), agreeing);
    EXPECT_EQ(HEIC::XmpPacketWithOrientation(without, 1), without);
    EXPECT_EQ(HEIC::XmpPacketWithOrientation(broken, 1), broken);
}

// The order of leftOut matters, because the test compares the list with the parts in the order
// they were dropped.
struct ShrinkCase {
    char const* name;
    Parts parts;
    std::vector<std::string> leftOut;
    bool makerNoteKept;
};

// A block takes 110 bytes besides the two parts, so the first case makes 6110 and fits. With a
// note of 66000 bytes, dropping the thumbnail is not enough. In the last case the thumbnail has
// only four bytes and still goes first, although that cannot make the block fit.
ShrinkCase const shrinkCases[] = {
    {"FittingBlockStaysAsItIs", {1000, 5000}, {}, true},
    {"ThumbnailGoesFirst", {1000, 70000}, {"the embedded thumbnail"}, true},
    {"ThenTheMakerNote", {66000, 10000}, {"the embedded thumbnail", "the maker note"}, false},
    {"MakerNoteAloneWhenThumbnailIsSmall", {70000, 4}, {"the embedded thumbnail", "the maker note"}, false},
};

class ShrinkExifBlockTest : public testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrinkExifBlockTest, LeavesOutTheLeastUsefulPartsFirst) {
    Bytes const block = CameraBlock(GetParam().parts);
    // A JPEG segment length is 16 bits and counts its own two bytes, which leaves 65535 - 2 =
    // 65533 for the payload.
    HEIC::ShrunkExifBlock const shrunk = HEIC::ShrinkExifBlock(block, 65533);
    EXPECT_EQ(shrunk.leftOut, GetParam().leftOut);
    ASSERT_LE(shrunk.block.size(), 65533u);
    HEIC::ExifRecord const record = Parsed(shrunk.block);
    EXPECT_EQ(record.Make, "Phone");
    EXPECT_EQ(record.Orientation, 6);
    // The search is for the whole run of the note's size, so a shortened note would not pass as
    // kept.
    EXPECT_EQ(Contains(shrunk.block, std::string(GetParam().parts.makerNoteSize, 'M')),
              GetParam().makerNoteKept);
    if (GetParam().leftOut.empty()) {
        // A block that fits has to come back byte for byte, not rebuilt with the same content.
        EXPECT_EQ(shrunk.block, block);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShrinkExifBlockTest, testing::ValuesIn(shrinkCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(ShrinkExifBlock, AnUnreadableBlockThatDoesNotFitIsLeftOutWhole) {
    // These bytes hold no TIFF structure from which single parts could be removed, so the result
    // is empty and the list names one entry for the whole.
    HEIC::ShrunkExifBlock const shrunk = HEIC::ShrinkExifBlock(Bytes(70000, 2), 65533);
    EXPECT_TRUE(shrunk.block.empty());
    EXPECT_EQ(shrunk.leftOut, std::vector<std::string>{"the rest of the EXIF data"});
}

} // namespace

namespace {

// The properties become attributes of the description. The container directory is written only
// when there are items, so a case can test a flag alone.
Bytes Packet(std::string const& properties, std::string const& items = "") {
    std::string const text =
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
        R"(<rdf:Description rdf:about="" xmlns:GCamera="http://ns.google.com/photos/1.0/camera/")"
        R"( xmlns:Container="http://ns.google.com/photos/1.0/container/")"
        R"( xmlns:Item="http://ns.google.com/photos/1.0/container/item/")"
        R"( xmlns:hdrgm="http://ns.adobe.com/hdr-gain-map/1.0/" xmlns:xmp="http://ns.adobe.com/xap/1.0/" )" +
        properties + ">" +
        (items.empty() ? "" : "<Container:Directory><rdf:Seq>" + items + "</rdf:Seq></Container:Directory>") +
        "</rdf:Description></rdf:RDF></x:xmpmeta>";
    return Bytes(text.begin(), text.end());
}

// The items differ only in their semantic. The MIME type and length are the same even for the
// video item.
std::string Item(char const* semantic) {
    return std::string(R"(<rdf:li rdf:parseType="Resource"><Container:Item Item:Semantic=")") + semantic +
           R"(" Item:Mime="image/jpeg" Item:Length="100"/></rdf:li>)";
}

} // namespace

TEST(ContainerClaimsOf, NamesTheGainMapAndTheVideoThePacketAnnounces) {
    // A gain map version alone announces nothing, since the item has to be listed too. For a video
    // the flag is enough without an item, but it has to be on: the value 0 does not count.
    struct Case {
        char const* name;
        Bytes packet;
        bool gainMap;
        bool video;
    } const cases[] = {
        {"Ultra HDR", Packet(R"(hdrgm:Version="1.0")", Item("Primary") + Item("GainMap")), true, false},
        {"motion photo", Packet(R"(GCamera:MotionPhoto="1")", Item("Primary") + Item("MotionPhoto")), false,
         true},
        {"motion photo flag alone", Packet(R"(GCamera:MotionPhoto="1")"), false, true},
        {"older micro video", Packet(R"(GCamera:MicroVideo="1" GCamera:MicroVideoOffset="3000")"), false,
         true},
        {"a flag that is off", Packet(R"(GCamera:MotionPhoto="0")"), false, false},
        {"both",
         Packet(R"(GCamera:MotionPhoto="1")", Item("Primary") + Item("GainMap") + Item("MotionPhoto")), true,
         true},
        {"a gain map version without an item", Packet(R"(hdrgm:Version="1.0")"), false, false},
        {"plain", Packet(R"(xmp:CreatorTool="x")"), false, false},
        {"empty", Bytes{}, false, false},
        {"unreadable", Bytes{'<', 'x', ':', 'x', 'm', 'p'}, false, false},
    };
    // The case name goes into the message because the rows share one test, and a failing row does
    // not stop the later ones.
    for (Case const& c : cases) {
        HEIC::ContainerClaims const claims = HEIC::ContainerClaimsOf(c.packet);
        EXPECT_EQ(claims.gainMap, c.gainMap) << c.name;
        EXPECT_EQ(claims.motionPhotoVideo, c.video) << c.name;
    }
}
