#pragma once

// The primary picture's account of what a JPEG file holds after it, as galleries read it: the Container
// directory (namespaces "http://ns.google.com/photos/1.0/container/" and ".../container/item/") with an
// item per file in the file, the gain map's hdrgm:Version, and the motion photo properties of the camera
// namespace (GCamera) for an appended video.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace HEIC {

// The MP4 appended after the pictures, with the time of the video frame that the still shows.
struct MotionPhotoItem {
    std::uint64_t length = 0;
    std::optional<std::int64_t> presentationTimestampUs;
};

// What follows the primary JPEG: the gain map JPEG of gainMapLength bytes (0 for none), then the video.
struct ContainerContents {
    std::size_t gainMapLength = 0;
    std::optional<MotionPhotoItem> motionPhoto;
};

// The XMP packet that says so: nothing to say (an empty text) when the file holds the primary alone.
std::string ContainerXmpPacket(ContainerContents const& contents);

// The source's XMP packet (with no container claims of its own left, XmpPacketWithoutContainerClaims) with
// the description of contents added to its rdf:RDF, one packet per JPEG file; that description alone when
// there is no packet to add it to; the source's packet when contents name nothing after the primary.
std::vector<std::uint8_t> XmpWithContainer(std::vector<std::uint8_t> const& sourcePacket,
                                           ContainerContents const& contents);

// The video frame time a motion photo's XMP names (GCamera:MotionPhotoPresentationTimestampUs, or the
// older MicroVideoPresentationTimestampUs); nothing when it names none or -1, which means unspecified.
std::optional<std::int64_t> PresentationTimestampOf(std::string const& xmp);

} // namespace HEIC
