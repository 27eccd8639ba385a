/*
 * Finds which item of a HEIC file is the gain map of a picture and pairs it with metadata in one
 * common form. Three finders run in a fixed order and the first result wins. A finder that meets
 * unusable metadata returns nothing, so the search goes on to the next kind of map. The last field
 * of the result tells ComposeGainMap whether the samples need rewriting.
 */
#include "gainmap/GainMapSource.hpp"

#include "HEIC/File.hpp"
#include "HEIC/Task.hpp"
#include "common/FileNotes.hpp"
#include "exif/PictureDescription.hpp"
#include "gainmap/AppleGainMapEncoding.hpp"
#include "gainmap/AppleHeadroom.hpp"
#include "gainmap/HdrgmXmp.hpp"
#include "gainmap/IsoGainMapMetadata.hpp"
#include "items/ItemReferences.hpp"
#include "pipeline/AuxiliaryImages.hpp"

#include <charconv>

namespace HEIC {

namespace {

char const* const appleGainMapType = "urn:com:apple:photo:2020:aux:hdrgainmap";
char const* const samsungGainMapType = "urn:com:samsung:photo:2024:aux:hdrgainmap";

// std::to_chars ignores the locale and writes no terminating zero, so the string is built from the
// start and the returned end pointer.
std::string Decimal(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2).ptr);
}

// The XMP packet that describes the item, as text; empty without one.
std::string XmpOfItem(File const& file, std::uint32_t itemID) {
    std::vector<std::uint8_t> const packet = XmpPacketOfPicture(file, itemID);
    return std::string(packet.begin(), packet.end());
}

void LeaveOut(std::string const& name, std::string const& why) {
    FileNotes::Add(name, "HDR gain map left out: " + why);
}

// A tmap item whose first input is the picture; its second input is the gain map.
std::optional<GainMapSource> FindToneMapGainMap(File const& file, std::uint32_t pictureID,
                                                std::string const& name) {
    // A file may hold tone map items for several pictures, so those derived from another picture
    // are passed over.
    for (std::uint32_t const itemID : file.GetItemIDs()) {
        if (file.GetItemType(itemID) != "tmap") {
            continue;
        }
        std::vector<std::uint32_t> const inputs = ReferencedItems(file, itemID, "dimg");
        // The order of the references matters: the base picture comes first and the gain map
        // second, and a different number of inputs is not accepted.
        if (inputs.size() != 2 || inputs[0] != pictureID) {
            continue;
        }
        std::vector<std::uint8_t> data;
        file.GetItemData(itemID, data);
        std::optional<GainMapMetadata> const metadata = ParseToneMapItem(data);
        if (!metadata) {
            // Unusable metadata ends the search among tmap items, but FindGainMap still tries the
            // auxiliary images. This is therefore logged without the note that the gain map was
            // left out.
            Task::Log(name + " - the ISO 21496-1 metadata of item " + std::to_string(itemID) +
                      " cannot be used");
            return std::nullopt;
        }
        Task::Log(name + " - HDR gain map: item " + std::to_string(inputs[1]) + " with ISO 21496-1 metadata");
        return GainMapSource{inputs[1], *metadata, 0.0};
    }
    return std::nullopt;
}

std::optional<GainMapSource> FindVendorGainMap(File const& file, std::uint32_t pictureID,
                                               std::string const& name) {
    std::uint32_t const itemID = FindAuxiliaryImage(file, pictureID, {samsungGainMapType});
    // Item ID 0 stands for no such auxiliary image, which is the normal case and is not reported.
    if (itemID == 0) {
        return std::nullopt;
    }
    std::optional<GainMapMetadata> const metadata = ParseHdrgmXmp(XmpOfItem(file, itemID));
    if (!metadata) {
        LeaveOut(name, "the gain map has no usable hdrgm metadata");
        return std::nullopt;
    }
    Task::Log(name + " - HDR gain map: item " + std::to_string(itemID) + " with hdrgm metadata");
    return GainMapSource{itemID, *metadata, 0.0};
}

std::optional<GainMapSource> FindAppleGainMap(File const& file, std::uint32_t pictureID,
                                              std::string const& name) {
    std::uint32_t const itemID = FindAuxiliaryImage(file, pictureID, {appleGainMapType});
    if (itemID == 0) {
        return std::nullopt;
    }
    // The XMP belongs to the gain map item, whereas the EXIF block belongs to the picture. The
    // maker note is consulted only when the XMP gives no headroom above 1.
    std::optional<double> headroom = AppleHeadroomFromXmp(XmpOfItem(file, itemID));
    if (!headroom) {
        headroom = AppleHeadroomFromExif(ExifBlockOfPicture(file, pictureID));
    }
    // The maker note formula can return exactly 1. Its logarithm is 0, which would leave
    // AppleToLogEncoding dividing by zero, so such a map is not used.
    if (!headroom || *headroom <= 1.0) {
        LeaveOut(name, "no headroom above 1 in its XMP or the maker note");
        return std::nullopt;
    }
    Task::Log(name + " - HDR gain map: item " + std::to_string(itemID) + " (Apple, headroom " +
              Decimal(*headroom) + ")");
    // The headroom is passed on beside the metadata because the sample table must later be built
    // from the same number.
    return GainMapSource{itemID, AppleGainMapMetadata(*headroom), *headroom};
}

} // namespace

std::optional<GainMapSource> FindGainMap(File const& file, std::uint32_t pictureID, std::string const& name) {
    if (std::optional<GainMapSource> source = FindToneMapGainMap(file, pictureID, name)) {
        return source;
    }
    if (std::optional<GainMapSource> source = FindVendorGainMap(file, pictureID, name)) {
        return source;
    }
    return FindAppleGainMap(file, pictureID, name);
}

} // namespace HEIC
