/*
 * Collects the metadata a picture carries over and fits it to its output. GatherImageMetadata
 * fills an ImageMetadata from the HEIF items, AlignOrientation then changes the stated
 * orientation, and LeaveOutOversizedMetadata shrinks or clears what exceeds the JPEG limits. The
 * latter two edit the same record in place. An empty vector stands for "nothing to write"
 * throughout, so dropping a part means clearing it.
 */
#include "exif/ImageMetadata.hpp"

#include "HEIC/File.hpp"
#include "common/FileNotes.hpp"
#include "exif/ExifRecord.hpp"
#include "exif/IptcResource.hpp"
#include "exif/JpegData.hpp"
#include "exif/MetadataEditing.hpp"
#include "exif/PictureDescription.hpp"
#include "items/ItemProperties.hpp"
#include "items/ItemReferences.hpp"
#include "items/ItemTypes.hpp"

#include <ISOBMFF/COLR.hpp>

#include <memory>

namespace HEIC {

namespace {

std::shared_ptr<ISOBMFF::COLR> ColourPropertyOf(File const& file, std::uint32_t itemID) {
    std::shared_ptr<ISOBMFF::COLR> colour = FirstProperty<ISOBMFF::COLR>(file.GetItemProperties(itemID));
    std::string const type = file.GetItemType(itemID);
    // Only derived pictures go on to their parts; a coded picture without a colour property
    // returns null here.
    if (colour || (type != "grid" && type != "iovl")) {
        return colour;
    }
    // A grid, or an overlay of coded pictures, takes the profile of its first part that has one.
    for (std::uint32_t tile : ReferencedItems(file, itemID, "dimg")) {
        // Parts that are themselves derived are passed over, not searched in turn. The assignment
        // inside the condition keeps the first property found; when no part has one, colour ends
        // as null.
        if (IsCodedItemType(file.GetItemType(tile)) &&
            (colour = FirstProperty<ISOBMFF::COLR>(file.GetItemProperties(tile)))) {
            break;
        }
    }
    return colour;
}

std::string Joined(std::vector<std::string> const& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    return text;
}

void FitExifBlock(ImageMetadata& metadata, std::string const& name) {
    std::size_t const size = metadata.exifBlock.size();
    if (size <= MaxExifBlockSize) {
        return;
    }
    // The size was taken before this point because the block is replaced here, and both messages
    // name the original size.
    ShrunkExifBlock shrunk = ShrinkExifBlock(metadata.exifBlock, MaxExifBlockSize);
    metadata.exifBlock = std::move(shrunk.block);
    if (metadata.exifBlock.empty()) {
        FileNotes::Add(name, "EXIF data of " + std::to_string(size) +
                                 " bytes does not fit in a JPEG file and is left out");
        // Without a block nothing tells a viewer to rotate, so the flag must not outlive it.
        metadata.exifOrientation = false;
        return;
    }
    FileNotes::Add(name, "EXIF data of " + std::to_string(size) +
                             " bytes does not fit in a JPEG file: " + Joined(shrunk.leftOut) + " left out, " +
                             std::to_string(metadata.exifBlock.size()) + " bytes kept");
}

void FitIptcRecords(ImageMetadata& metadata, std::string const& name) {
    if (metadata.iptcRecords.empty()) {
        return;
    }
    // The limit applies to the wrapped payload, so the datasets are wrapped once just to measure
    // them. A size of 0 means exiv2 decoded nothing, which gets its own message.
    std::size_t const payloadSize = PhotoshopIptcPayload(metadata.iptcRecords).size();
    if (payloadSize == 0) {
        FileNotes::Add(name, "IPTC data holds no dataset exiv2 can read and is left out");
        metadata.iptcRecords.clear();
    } else if (payloadSize > MaxPhotoshopPayloadSize) {
        FileNotes::Add(name, "IPTC data of " + std::to_string(metadata.iptcRecords.size()) +
                                 " bytes does not fit in a JPEG file and is left out");
        metadata.iptcRecords.clear();
    }
}

} // namespace

ImageMetadata GatherImageMetadata(File const& file, std::uint32_t itemID, bool keepEXIF,
                                  std::string const& name) {
    ImageMetadata metadata;
    // The profile is taken before the keepEXIF test, since it affects how colours are shown and is
    // carried over either way.
    if (std::shared_ptr<ISOBMFF::COLR> const colour = ColourPropertyOf(file, itemID)) {
        metadata.iccProfile = colour->GetICCProfile();
    }
    if (!keepEXIF) {
        return metadata;
    }
    metadata.exifBlock = ExifBlockOfPicture(file, itemID);
    // An empty block alone may just mean the picture has no Exif item; only an item that exists
    // but gave no block is worth a message.
    if (metadata.exifBlock.empty() && FindPictureDescription(file, itemID).exifItemID != 0) {
        FileNotes::Add(name, "the Exif item holds no TIFF structure and is left out");
    }
    metadata.exifOrientation = ExifBlockHasOrientation(metadata.exifBlock);
    metadata.xmpPacket = XmpPacketOfPicture(file, itemID);
    metadata.iptcRecords = IptcRecordsOfPicture(file, itemID);
    return metadata;
}

std::uint16_t ExifOrientation(std::vector<std::uint8_t> const& block) {
    if (block.empty()) {
        return 0;
    }
    ExifRecord record;
    ResetExifRecord(record);
    // A failed parse can leave an Orientation that was read before the failure, so the record
    // counts only when the result is ExifParsed.
    bool const parsed =
        ParseExifBlock(record, block.data(), static_cast<std::uint32_t>(block.size())) == ExifParsed;
    return parsed ? record.Orientation : 0;
}

bool ExifBlockHasOrientation(std::vector<std::uint8_t> const& block) {
    return ExifOrientation(block) != 0;
}

// The EXIF block is settled first because the XMP value is read back from it. A block stating 6
// with upright pixels ends with 1 in both places; with pixels left as stored, EXIF keeps 6 and XMP
// is set to 6.
void AlignOrientation(ImageMetadata& metadata, bool pixelsUpright) {
    // Values 0 (none stated) and 1 (already upright) need no rewrite.
    if (pixelsUpright && ExifOrientation(metadata.exifBlock) > 1) {
        metadata.exifBlock = ExifBlockWithOrientation(metadata.exifBlock, 1);
    }
    std::uint16_t const stated = ExifOrientation(metadata.exifBlock);
    if (!metadata.xmpPacket.empty()) {
        metadata.xmpPacket = XmpPacketWithOrientation(metadata.xmpPacket, stated != 0 ? stated : 1);
    }
}

// Works through the four parts independently, so one that is too large does not cost the others.
// AssembleJpegAppSegments skips oversized parts without a message, so this has to run before it
// for the log to tell of them.
void LeaveOutOversizedMetadata(ImageMetadata& metadata, std::string const& name) {
    FitExifBlock(metadata, name);
    if (metadata.xmpPacket.size() > MaxXmpPacketSize) {
        FileNotes::Add(name, "XMP data of " + std::to_string(metadata.xmpPacket.size()) +
                                 " bytes does not fit in a JPEG file and is left out");
        metadata.xmpPacket.clear();
    }
    FitIptcRecords(metadata, name);
    if (IccChunkCount(metadata.iccProfile.size()) > MaxIccChunks) {
        FileNotes::Add(name, "ICC profile of " + std::to_string(metadata.iccProfile.size()) +
                                 " bytes does not fit in a JPEG file and is left out");
        metadata.iccProfile.clear();
    }
}

} // namespace HEIC
