#include "exif/ImageMetadata.hpp"

#include "HEIC/File.hpp"
#include "HEIC/Task.hpp"
#include "exif/ExifRecord.hpp"
#include "exif/JpegData.hpp"
#include "exif/PictureDescription.hpp"
#include "pipeline/ItemProperties.hpp"
#include "pipeline/ItemReferences.hpp"

#include <ISOBMFF/COLR.hpp>

#include <memory>

namespace HEIC {

namespace {

std::shared_ptr<ISOBMFF::COLR> ColourPropertyOf(File const& file, std::uint32_t itemID) {
    std::shared_ptr<ISOBMFF::COLR> colour = FirstProperty<ISOBMFF::COLR>(file.GetItemProperties(itemID));
    std::string const type = file.GetItemType(itemID);
    if (colour || (type != "grid" && type != "iovl")) {
        return colour;
    }
    // A grid, or an overlay of coded pictures, takes the profile of its first part that has one.
    for (std::uint32_t tile : ReferencedItems(file, itemID, "dimg")) {
        if (file.GetItemType(tile) == "hvc1" &&
            (colour = FirstProperty<ISOBMFF::COLR>(file.GetItemProperties(tile)))) {
            break;
        }
    }
    return colour;
}

} // namespace

ImageMetadata GatherImageMetadata(File const& file, std::uint32_t itemID, bool keepEXIF,
                                  std::string const& name) {
    ImageMetadata metadata;
    if (std::shared_ptr<ISOBMFF::COLR> const colour = ColourPropertyOf(file, itemID)) {
        metadata.iccProfile = colour->GetICCProfile();
    }
    if (keepEXIF) {
        metadata.exifBlock = ExifBlockOfPicture(file, itemID);
        metadata.exifOrientation = ExifBlockHasOrientation(metadata.exifBlock);
    }
    LeaveOutOversizedMetadata(metadata, name);
    return metadata;
}

bool ExifBlockHasOrientation(std::vector<std::uint8_t> const& block) {
    if (block.empty()) {
        return false;
    }
    ExifRecord record;
    ResetExifRecord(record);
    return ParseExifBlock(record, block.data(), static_cast<std::uint32_t>(block.size())) == ExifParsed &&
           record.Orientation != 0;
}

void LeaveOutOversizedMetadata(ImageMetadata& metadata, std::string const& name) {
    if (metadata.exifBlock.size() > MaxExifBlockSize) {
        Task::Log(name + " - EXIF data of " + std::to_string(metadata.exifBlock.size()) +
                  " bytes does not fit in a JPEG file and is left out");
        metadata.exifBlock.clear();
        metadata.exifOrientation = false;
    }
    if (IccChunkCount(metadata.iccProfile.size()) > MaxIccChunks) {
        Task::Log(name + " - ICC profile of " + std::to_string(metadata.iccProfile.size()) +
                  " bytes does not fit in a JPEG file and is left out");
        metadata.iccProfile.clear();
    }
}

bool WriteJpegWithMetadata(std::FILE* file, std::uint8_t const* jpeg, std::size_t size,
                           ImageMetadata const& metadata) {
    auto const writeUnchanged = [&] { return std::fwrite(jpeg, 1, size, file) == size; };
    if (metadata.exifBlock.empty() && metadata.iccProfile.empty()) {
        return writeUnchanged();
    }
    JpegPointer const parsed = ParseJpeg(jpeg, size);
    if (!parsed) {
        return writeUnchanged();
    }
    std::uint16_t const exifLength = static_cast<std::uint16_t>(metadata.exifBlock.size() + 2);
    JpegSegment const exif{0xFFE1, exifLength, nullptr, metadata.exifBlock.data(), exifLength + 2u};
    bool const withExif = !metadata.exifBlock.empty() && metadata.exifBlock.size() <= MaxExifBlockSize;
    return WriteJpeg(file, *parsed, withExif ? &exif : nullptr,
                     metadata.iccProfile.empty() ? nullptr : metadata.iccProfile.data(),
                     metadata.iccProfile.size());
}

} // namespace HEIC
