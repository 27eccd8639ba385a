/*
 * Parses named sample images and follows the references inside their meta box: pitm gives the
 * primary item, iinf its type, iref the tiles it is built from, and iprp the properties of an
 * item. PropertiesOf, PropertyOf and TilesOf do these lookups by item ID for the tests. Media data
 * payloads are skipped, so the checks concern structure and not picture data. The fixture skips
 * its tests if the images folder is absent.
 */
#include <ISOBMFF/BinaryFileStream.hpp>
#include <ISOBMFF/COLR.hpp>
#include <ISOBMFF/DIMG.hpp>
#include <ISOBMFF/FTYP.hpp>
#include <ISOBMFF/File.hpp>
#include <ISOBMFF/HVCC.hpp>
#include <ISOBMFF/IINF.hpp>
#include <ISOBMFF/ILOC.hpp>
#include <ISOBMFF/IPCO.hpp>
#include <ISOBMFF/IPMA.hpp>
#include <ISOBMFF/IREF.hpp>
#include <ISOBMFF/IROT.hpp>
#include <ISOBMFF/ISPE.hpp>
#include <ISOBMFF/META.hpp>
#include <ISOBMFF/PITM.hpp>
#include <ISOBMFF/Parser.hpp>

#include <gtest/gtest.h>

#include <filesystem>

using namespace ISOBMFF;
namespace fs = std::filesystem;

namespace {
const fs::path images = fs::path(HEIC_CORPUS_DIR) / "images";

class HEICCorpus : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(images)) {
            GTEST_SKIP() << "no corpus at " << images;
        }
    }

    static std::shared_ptr<File> ParseImage(const std::string& name) {
        Parser parser;
        parser.SetOption(Parser::ParseOptions::SkipMediaDataPayload);
        BinaryFileStream stream((images / name).string());
        parser.Parse(stream);
        return parser.GetParsedFile();
    }
};

// The properties of itemID, resolved through ipma positions into the ipco children.
std::vector<std::shared_ptr<Box>> PropertiesOf(const META& meta, uint32_t itemID) {
    // Precondition: meta holds an iprp with both ipco and ipma inside, since the pointers are used
    // directly.
    const auto iprp = meta.FindChildAs<ContainerBox>("iprp");
    const auto ipco = iprp->FindChildAs<IPCO>("ipco");
    const auto ipma = iprp->FindChildAs<IPMA>("ipma");
    const auto properties = ipco->GetChildren();
    std::vector<std::shared_ptr<Box>> result;
    for (const auto& entry : ipma->GetEntries()) {
        // The loop goes on after a match, so if an item has several entries, the associations of
        // all of them are gathered in entry order.
        if (entry->GetItemID() != itemID) {
            continue;
        }
        for (const auto& association : entry->GetAssociations()) {
            const uint16_t index = association->GetPropertyIndex();
            // Indices count from 1, and 0 means no property. With 5 children, index 1 picks
            // properties[0] and 5 picks properties[4], while 0 and 6 are passed over.
            if (index >= 1 && index <= properties.size()) {
                result.push_back(properties[index - 1]);
            }
        }
    }
    return result;
}

// Picks by C++ type, not by box name: the first associated property that casts to T wins, and null
// means the item has none.
template <typename T> std::shared_ptr<T> PropertyOf(const META& meta, uint32_t itemID) {
    for (const auto& property : PropertiesOf(meta, itemID)) {
        if (auto typed = std::dynamic_pointer_cast<T>(property)) {
            return typed;
        }
    }
    return nullptr;
}

// Returns the first dimg reference that starts at itemID, or null if there is none. The cast turns
// other reference types into null, which the condition drops. meta must hold an iref box.
std::shared_ptr<DIMG> TilesOf(const META& meta, uint32_t itemID) {
    for (const auto& reference : meta.FindChildAs<IREF>("iref")->GetChildren()) {
        const auto dimg = std::dynamic_pointer_cast<DIMG>(reference);
        if (dimg && dimg->GetFromItemID() == itemID) {
            return dimg;
        }
    }
    return nullptr;
}
} // namespace

TEST_F(HEICCorpus, IPhoneGridHasFortyEightTilesAndAQuarterTurn) {
    const auto file = ParseImage("iphone8plus-portrait-arrow.heic");
    EXPECT_EQ(file->FindChildAs<FTYP>("ftyp")->GetMajorBrand(), "heic");
    const auto meta = file->FindChildAs<META>("meta");
    ASSERT_NE(meta, nullptr);
    const uint32_t primary = meta->FindChildAs<PITM>("pitm")->GetItemID();
    const auto entry = meta->FindChildAs<IINF>("iinf")->FindEntry(primary);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetItemType(), "grid");

    const auto tiles = TilesOf(*meta, primary);
    ASSERT_NE(tiles, nullptr);
    ASSERT_EQ(tiles->GetToItemIDs().size(), 48u);

    const auto irot = PropertyOf<IROT>(*meta, primary);
    ASSERT_NE(irot, nullptr);
    // irot counts quarter turns anticlockwise, so 3 is 270 degrees, the same as one quarter turn
    // clockwise.
    EXPECT_EQ(irot->GetAngle(), 3u);
    const auto ispe = PropertyOf<ISPE>(*meta, primary);
    ASSERT_NE(ispe, nullptr);
    // ispe gives the size before rotation: the landscape 4032 x 3024 is shown as portrait 3024 x
    // 4032 once irot is applied.
    EXPECT_EQ(ispe->GetDisplayWidth(), 4032u);
    EXPECT_EQ(ispe->GetDisplayHeight(), 3024u);

    // Every tile is an HEVC item with its decoder configuration, a located extent and a profile.
    const auto iloc = meta->FindChildAs<ILOC>("iloc");
    for (const uint32_t tile : tiles->GetToItemIDs()) {
        SCOPED_TRACE(tile);
        EXPECT_EQ(meta->FindChildAs<IINF>("iinf")->FindEntry(tile)->GetItemType(), "hvc1");
        const auto hvcc = PropertyOf<HVCC>(*meta, tile);
        ASSERT_NE(hvcc, nullptr);
        EXPECT_EQ(hvcc->GetArrays().size(), 3u);
        const auto colr = PropertyOf<COLR>(*meta, tile);
        ASSERT_NE(colr, nullptr);
        EXPECT_EQ(colr->GetColourType(), "prof");
        EXPECT_FALSE(colr->GetICCProfile().empty());
        // Held in a local so that begin, end and located all refer to the same container.
        const auto items = iloc->GetItems();
        const auto located = std::find_if(items.begin(), items.end(),
                                          [tile](const auto& item) { return item->GetItemID() == tile; });
        ASSERT_NE(located, items.end());
        // ASSERT rather than EXPECT, because the next line indexes the first extent.
        ASSERT_EQ((*located)->GetExtents().size(), 1u);
        EXPECT_GT((*located)->GetExtents()[0]->GetLength(), 0u);
    }
}

TEST_F(HEICCorpus, DescriptionShowsTheItemStructure) {
    const std::string text = ParseImage("iphone8plus-portrait-arrow.heic")->DescriptionText();
    EXPECT_EQ(text.rfind("[ ISOBMFF::File ]\n{\n    [ ftyp ]\n    {\n        - Major brand:       heic\n", 0),
              0u);
    // Each string starts and ends with a line break, so it matches a whole line with its exact
    // indentation and thereby its nesting depth. The Angle line has 20 spaces: 4 each for the
    // file, meta, iprp, ipco and irot levels. The order of the lines is not checked.
    for (const char* line : {"\n    [ meta ]\n",
                             "\n        [ hdlr ]\n",
                             "\n            - Handler type: pict\n",
                             "\n        [ pitm ]\n",
                             "\n            - Item ID: 49\n",
                             "\n        [ iinf ]\n",
                             "\n            [ infe ]\n",
                             "\n        [ iloc ]\n",
                             "\n            [ Item ]\n",
                             "\n                [ Extent ]\n",
                             "\n        [ iref ]\n",
                             "\n            [ dimg ]\n",
                             "\n                - From item ID: 49\n",
                             "\n        [ iprp ]\n",
                             "\n            [ ipco ]\n",
                             "\n                [ hvcC ]\n",
                             "\n                    [ Array ]\n",
                             "\n                        [ NALUnit ]\n",
                             "\n                [ ispe ]\n",
                             "\n                [ irot ]\n",
                             "\n                    - Angle: 3\n",
                             "\n                [ colr ]\n",
                             "\n                    - Colour type: prof\n",
                             "\n                [ pixi ]\n",
                             "\n            [ ipma ]\n",
                             "\n                [ Entry ]\n",
                             "\n                    [ Association ]\n",
                             "\n    [ mdat ]\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(text.back(), '}');
}

TEST_F(HEICCorpus, GridsAndSingleImages) {
    // tiles is compared for grid items only; no check reads the 0 in the other rows.
    const struct {
        const char* name;
        const char* primaryType;
        std::size_t tiles;
    } cases[] = {
        {"sony-a7siii-10bit-422.hif", "grid", 4},   {"nokia-grid-960x640.heic", "grid", 4},
        {"nokia-autumn-1440x960.heic", "hvc1", 0},  {"exif-xmp-iptc-64x64.heic", "hvc1", 0},
        {"nokia-overlay-1000x680.heic", "iovl", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto meta = ParseImage(c.name)->FindChildAs<META>("meta");
        ASSERT_NE(meta, nullptr);
        const uint32_t primary = meta->FindChildAs<PITM>("pitm")->GetItemID();
        const auto entry = meta->FindChildAs<IINF>("iinf")->FindEntry(primary);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetItemType(), c.primaryType);
        // Called for each case, so the images without a grid need an iref box as well.
        const auto tiles = TilesOf(*meta, primary);
        if (std::string(c.primaryType) == "grid") {
            ASSERT_NE(tiles, nullptr);
            EXPECT_EQ(tiles->GetToItemIDs().size(), c.tiles);
        }
        EXPECT_NE(PropertyOf<ISPE>(*meta, primary), nullptr);
    }
}

TEST_F(HEICCorpus, SonyTilesDescribeTheirColourAsCodedValues) {
    const auto meta = ParseImage("sony-a7siii-10bit-422.hif")->FindChildAs<META>("meta");
    const uint32_t primary = meta->FindChildAs<PITM>("pitm")->GetItemID();
    // Relies on the primary item being a grid, which GridsAndSingleImages checks for this image;
    // the first tile stands for the rest.
    const uint32_t tile = TilesOf(*meta, primary)->GetToItemIDs().front();
    const auto hvcc = PropertyOf<HVCC>(*meta, tile);
    ASSERT_NE(hvcc, nullptr);
    // Chroma format 2 is 4:2:2, and 2 + 8 gives a luma depth of 10 bits.
    EXPECT_EQ(hvcc->GetChromaFormat(), 2u);
    EXPECT_EQ(hvcc->GetBitDepthLumaMinus8(), 2u);
    const auto colr = PropertyOf<COLR>(*meta, tile);
    ASSERT_NE(colr, nullptr);
    // nclx carries the colour description as code numbers, whereas the prof type seen in the first
    // test embeds an ICC profile.
    EXPECT_EQ(colr->GetColourType(), "nclx");
}
