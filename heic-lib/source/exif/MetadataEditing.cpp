/*
 * Works on whole EXIF blocks and XMP packets by having exiv2 decode them, changing or erasing
 * decoded entries, and encoding the result again. An edit that finds nothing to change returns the
 * input bytes themselves, so exiv2 lays out anew only what differs. What happens on failure
 * depends on the purpose: setting an orientation keeps the input, while removing container claims
 * or shrinking a block gives up the data, since keeping it would break the promise made to the
 * caller. EXIF passes through DecodeExif and EncodeExif, which turn exceptions into an empty
 * optional; XMP exceptions are caught in each XMP function.
 */
#include "exif/MetadataEditing.hpp"

#include "HEIC/Task.hpp"
#include "exif/Exiv2Setup.hpp"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <optional>

namespace HEIC {

namespace {

using Bytes = std::vector<std::uint8_t>;

// exiv2 is given the bare TIFF structure, whose offsets count from its own first byte, so calls
// into its EXIF parser skip these bytes and EncodeExif keeps them in front.
constexpr std::size_t ExifHeaderSize = 6;
constexpr char OrientationKey[] = "Exif.Image.Orientation";
constexpr char XmpOrientationKey[] = "Xmp.tiff.Orientation";

struct DecodedExif {
    Exiv2::ExifData data;
    // Kept with the tags because encoding needs it again to write the block in the order it was
    // read.
    Exiv2::ByteOrder byteOrder;
};

std::optional<DecodedExif> DecodeExif(Bytes const& block) {
    // A block of exactly six bytes is a header with no TIFF behind it. The test also keeps the
    // subtraction below from wrapping around for a shorter block.
    if (block.size() <= ExifHeaderSize) {
        return std::nullopt;
    }
    PrepareExiv2();
    try {
        DecodedExif decoded;
        decoded.byteOrder =
            Exiv2::ExifParser::decode(decoded.data, block.data() + ExifHeaderSize,
                                      static_cast<std::uint32_t>(block.size() - ExifHeaderSize));
        return decoded;
    } catch (std::exception const&) {
        // The callers keep the block as it is, or say that they leave it out.
        return std::nullopt;
    }
}

// Whether exiv2 reads the packet into data; exiv2's own exceptions go to the caller.
bool DecodeXmp(Bytes const& packet, Exiv2::XmpData& data) {
    PrepareExiv2();
    // A nonzero result means the packet was not parsed. Callers therefore have two failures to
    // handle, false and an exception.
    return Exiv2::XmpParser::decode(data, std::string(packet.begin(), packet.end())) == 0;
}

// The edited data as a block; exiv2 rewrites the original bytes in place when the layout can stay.
std::optional<Bytes> EncodeExif(Bytes const& original, DecodedExif const& decoded) {
    // exiv2 may write through the pointer it is given, so it works on a copy and the caller can
    // still fall back on the original.
    Bytes block = original;
    try {
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, block.data() + ExifHeaderSize,
                                  static_cast<std::uint32_t>(block.size() - ExifHeaderSize),
                                  decoded.byteOrder, decoded.data);
        // A filled blob is a complete new TIFF structure without the "Exif" header, so it replaces
        // all that follows the six header bytes. An empty blob means the copy already holds the
        // edit in place.
        if (!blob.empty()) {
            block.resize(ExifHeaderSize);
            block.insert(block.end(), blob.begin(), blob.end());
        }
        return block;
    } catch (std::exception const& error) {
        Task::Log(std::string("EXIF data cannot be edited: ") + error.what());
        return std::nullopt;
    }
}

// exiv2 puts the tags of IFD1, which describe the embedded thumbnail, in this group.
bool IsThumbnailTag(Exiv2::Exifdatum const& datum) {
    return datum.groupName() == "Thumbnail";
}

// A maker note shows up both as one raw tag and as decoded tags in groups of the camera maker. All
// of them have to match, or encoding could build part of the note again.
bool IsMakerNoteTag(Exiv2::Exifdatum const& datum) {
    return Exiv2::ExifTags::isMakerGroup(datum.groupName()) || datum.groupName() == "MakerNote" ||
           datum.key() == "Exif.Photo.MakerNote";
}

// Whether any tag (or XMP property) was erased.
template <typename Data, typename Datum> bool EraseAll(Data& data, bool (*matches)(Datum const&)) {
    bool erased = false;
    // The loop header has no step because erase invalidates the position and returns the next one.
    // With entries A, B, C where B matches, erasing B yields C, which is then tested and not
    // skipped.
    for (auto position = data.begin(); position != data.end();) {
        bool const match = matches(*position);
        erased = erased || match;
        position = match ? data.erase(position) : std::next(position);
    }
    return erased;
}

constexpr char ContainerNamespace[] = "http://ns.google.com/photos/1.0/container/";
constexpr char ContainerItemNamespace[] = "http://ns.google.com/photos/1.0/container/item/";
constexpr char GainMapNamespace[] = "http://ns.adobe.com/hdr-gain-map/1.0/";
constexpr char CameraNamespace[] = "http://ns.google.com/photos/1.0/camera/";

// Keys are named by the prefix exiv2 registered for the namespace, which need not be the packet's.
bool IsContainerClaim(Exiv2::Xmpdatum const& datum) {
    std::string const ns = Exiv2::XmpProperties::ns(datum.groupName());
    std::string const tag = datum.tagName();
    // The first three namespaces go entirely. The camera namespace also has properties that
    // concern the picture itself, so there only names with the two prefixes go.
    return ns == ContainerNamespace || ns == ContainerItemNamespace || ns == GainMapNamespace ||
           (ns == CameraNamespace && (tag.starts_with("MotionPhoto") || tag.starts_with("MicroVideo")));
}

} // namespace

Bytes ExifBlockWithOrientation(Bytes const& block, std::uint16_t orientation) {
    std::optional<DecodedExif> decoded = DecodeExif(block);
    if (!decoded) {
        return block;
    }
    auto const found = decoded->data.findKey(Exiv2::ExifKey(OrientationKey));
    // A missing tag is not added, and an equal value returns early to spare the block a new
    // layout.
    if (found == decoded->data.end() || found->toLong() == orientation) {
        return block;
    }
    // The text is parsed into the type the tag already has, so the number keeps its stored form.
    found->setValue(std::to_string(orientation));
    return EncodeExif(block, *decoded).value_or(block);
}

Bytes XmpPacketWithOrientation(Bytes const& packet, std::uint16_t orientation) {
    // The lookup and the encoding are inside the try block too, because DecodeXmp passes
    // exceptions on.
    try {
        Exiv2::XmpData data;
        if (!DecodeXmp(packet, data)) {
            return packet;
        }
        auto const found = data.findKey(Exiv2::XmpKey(XmpOrientationKey));
        if (found == data.end() || found->toString() == std::to_string(orientation)) {
            return packet;
        }
        found->setValue(std::to_string(orientation));
        std::string encoded;
        if (Exiv2::XmpParser::encode(encoded, data, Exiv2::XmpParser::useCompactFormat) != 0) {
            return packet;
        }
        return Bytes(encoded.begin(), encoded.end());
    } catch (std::exception const& error) {
        Task::Log(std::string("XMP data cannot be edited: ") + error.what());
        return packet;
    }
}

Bytes XmpPacketWithoutContainerClaims(Bytes const& packet) {
    // Having no packet is no failure, so it returns before anything could be logged as unreadable.
    if (packet.empty()) {
        return packet;
    }
    try {
        Exiv2::XmpData data;
        if (!DecodeXmp(packet, data)) {
            Task::Log("XMP data that cannot be read is left out");
            return {};
        }
        if (!EraseAll(data, IsContainerClaim)) {
            return packet;
        }
        std::string encoded;
        // When the claims were all the packet held, encoding is skipped and the result is empty,
        // not a packet without properties.
        if (!data.empty() &&
            Exiv2::XmpParser::encode(encoded, data, Exiv2::XmpParser::useCompactFormat) != 0) {
            Task::Log("XMP data that cannot be rewritten is left out");
            return {};
        }
        return Bytes(encoded.begin(), encoded.end());
    } catch (std::exception const& error) {
        Task::Log(std::string("XMP data that cannot be edited is left out: ") + error.what());
        return {};
    }
}

ContainerClaims ContainerClaimsOf(Bytes const& packet) {
    ContainerClaims claims;
    if (packet.empty()) {
        return claims;
    }
    try {
        Exiv2::XmpData data;
        if (!DecodeXmp(packet, data)) {
            return claims;
        }
        // The walk goes through all properties because one packet can claim both a gain map and a
        // video. A flag once set stays set.
        for (Exiv2::Xmpdatum const& datum : data) {
            std::string const ns = Exiv2::XmpProperties::ns(datum.groupName());
            std::string const tag = datum.tagName();
            std::string const value = datum.toString();
            // An item's properties are named inside the directory,
            // "Directory[2]/Container:Item/Item:Semantic".
            bool const semantic = ns == ContainerNamespace && tag.ends_with("Item:Semantic");
            // Only the exact names count here, unlike the prefixes in IsContainerClaim: a version
            // or timestamp property does not say that a video is there. The flag must also have
            // the value "1", so "0" claims nothing.
            bool const videoFlag = ns == CameraNamespace && (tag == "MotionPhoto" || tag == "MicroVideo");
            claims.gainMap = claims.gainMap || (semantic && value == "GainMap");
            claims.motionPhotoVideo = claims.motionPhotoVideo || (semantic && value == "MotionPhoto") ||
                                      (videoFlag && value == "1");
        }
    } catch (std::exception const&) {
        // Claims found before the exception are dropped as well.
        return {};
    }
    return claims;
}

ShrunkExifBlock ShrinkExifBlock(Bytes const& block, std::size_t limit) {
    ShrunkExifBlock shrunk{block, {}};
    if (block.size() <= limit) {
        return shrunk;
    }
    std::optional<DecodedExif> decoded = DecodeExif(block);
    std::optional<Bytes> encoded;
    if (decoded) {
        // Both parts go before encoding when the thumbnail alone is not enough: exiv2 leaves out large
        // tags of its own choosing from a block that still does not fit.
        std::size_t const thumbnailSize =
            static_cast<std::size_t>(Exiv2::ExifThumbC(decoded->data).copy().size_);
        // The thumbnail's size is taken before this, since it cannot be read once its tags are
        // gone.
        if (EraseAll(decoded->data, IsThumbnailTag)) {
            shrunk.leftOut.push_back("the embedded thumbnail");
        }
        // The minimum keeps the subtraction from wrapping around. With a limit of 65000, a block
        // of 70000 bytes and a thumbnail of 8000 leaves 62000 and the maker note stays; a
        // thumbnail of 3000 leaves 67000, so the note goes too.
        if (block.size() - std::min(thumbnailSize, block.size()) > limit &&
            EraseAll(decoded->data, IsMakerNoteTag)) {
            shrunk.leftOut.push_back("the maker note");
        }
        encoded = EncodeExif(block, *decoded);
    }
    // One exit for three cases: the block could not be decoded, could not be encoded, or is still
    // too large. Parts already listed as left out stay in the list ahead of the rest.
    if (!encoded || encoded->size() > limit) {
        shrunk.block.clear();
        shrunk.leftOut.push_back("the rest of the EXIF data");
        return shrunk;
    }
    shrunk.block = std::move(*encoded);
    return shrunk;
}

} // namespace HEIC
