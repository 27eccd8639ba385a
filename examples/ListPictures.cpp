// Lists the items of a HEIC/HEIF file with the installed libraries: each picture with its size, rotation,
// colour, auxiliary type and the items it refers to, and each metadata item (Exif, XMP, IPTC) with its size.
//   list-pictures FILE...
// Build it with: g++ ListPictures.cpp -o list-pictures $(pkg-config --cflags --libs heic)
#include <HEIC/HEIC.hpp>
#include <ISOBMFF/ISOBMFF.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The first property of type T among an item's properties, or null.
template <typename T> std::shared_ptr<T> PropertyOf(HEIC::File const& file, std::uint32_t itemID) {
    for (std::shared_ptr<ISOBMFF::Box> const& property : file.GetItemProperties(itemID)) {
        if (auto const typed = std::dynamic_pointer_cast<T>(property)) {
            return typed;
        }
    }
    return nullptr;
}

// An auxiliary picture's auxC property: the version and flags, then the type's URN ending with a zero byte.
std::string AuxiliaryText(HEIC::File const& file, std::uint32_t itemID) {
    for (std::shared_ptr<ISOBMFF::Box> const& property : file.GetItemProperties(itemID)) {
        std::vector<std::uint8_t> const payload =
            property->GetName() == "auxC" ? property->GetPayload() : std::vector<std::uint8_t>{};
        if (payload.size() > 4) {
            return " auxiliary " +
                   std::string(payload.begin() + 4, std::find(payload.begin() + 4, payload.end(), 0));
        }
    }
    return "";
}

std::string ColourText(ISOBMFF::COLR const& colour) {
    if (colour.GetColourType() != "nclx") {
        return " colour " + colour.GetColourType() + " (ICC profile of " +
               std::to_string(colour.GetICCProfile().size()) + " bytes)";
    }
    return " colour nclx " + std::to_string(colour.GetColourPrimaries()) + "/" +
           std::to_string(colour.GetTransferCharacteristics()) + "/" +
           std::to_string(colour.GetMatrixCoefficients()) +
           (colour.GetFullRangeFlag() ? " full" : " limited");
}

// The picture's size, rotation and colour as its properties give them.
std::string PictureText(HEIC::File const& file, std::uint32_t itemID) {
    std::string text;
    if (auto const size = PropertyOf<ISOBMFF::ISPE>(file, itemID)) {
        text +=
            " " + std::to_string(size->GetDisplayWidth()) + "x" + std::to_string(size->GetDisplayHeight());
    }
    if (auto const rotation = PropertyOf<ISOBMFF::IROT>(file, itemID)) {
        text += " rotated " + std::to_string(rotation->GetAngle() * 90) + " degrees";
    }
    if (auto const colour = PropertyOf<ISOBMFF::COLR>(file, itemID)) {
        text += ColourText(*colour);
    }
    return text + AuxiliaryText(file, itemID);
}

std::string ReferencesText(HEIC::File const& file, std::uint32_t itemID) {
    std::vector<std::uint32_t> const references = file.GetItemReferences(itemID);
    std::string text;
    for (std::uint32_t const reference : references) {
        text += (text.empty() ? " refers to " : ",") + std::to_string(reference);
    }
    return text;
}

// Metadata items (Exif, XMP as a "mime" item, IPTC) are listed with their size; every other item is a
// picture (a coded one, a grid, an overlay, an alpha plane or a depth map...).
std::string ItemText(HEIC::File const& file, std::uint32_t itemID) {
    std::string const type = file.GetItemType(itemID);
    if (type == "Exif" || type == "mime" || type == "iptc") {
        std::vector<std::uint8_t> data;
        file.GetItemData(itemID, data);
        return " metadata of " + std::to_string(data.size()) + " bytes" + ReferencesText(file, itemID);
    }
    return PictureText(file, itemID) + ReferencesText(file, itemID);
}

void List(HEIC::File const& file) {
    if (file.IsJPEG() || file.IsPNG()) {
        std::printf("%s: a %s picture, no items\n", file.GetPath().c_str(), file.IsJPEG() ? "JPEG" : "PNG");
        return;
    }
    std::uint32_t const primary = file.GetPrimaryItemID();
    std::printf("%s: %zu items, primary %u\n", file.GetPath().c_str(), file.GetItemIDs().size(), primary);
    for (std::uint32_t const itemID : file.GetItemIDs()) {
        std::printf("item %u %s%s%s\n", itemID, file.GetItemType(itemID).c_str(),
                    ItemText(file, itemID).c_str(), itemID == primary ? " (primary)" : "");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    int status = 0;
    for (int index = 1; index < argc; ++index) {
        try {
            List(HEIC::File(HEIC::Path(argv[index])));
        } catch (std::exception const& error) {
            std::fprintf(stderr, "%s: %s\n", argv[index], error.what());
            status = 1;
        }
    }
    return status;
}
