#pragma once

// The Adobe gain map XMP (namespace "http://ns.adobe.com/hdr-gain-map/1.0/", prefix hdrgm); the
// container directory through which an Ultra HDR JPEG names its gain map is in gainmap/ContainerXmp.

#include "gainmap/GainMapMetadata.hpp"

#include <optional>
#include <string>

namespace HEIC {

// The metadata that an XMP packet gives in hdrgm properties, with the defaults of the Adobe gain map for
// the ones it leaves out; nothing when it has no hdrgm:Version or GainMapMax, describes an HDR base
// picture or holds numbers that cannot be used.
std::optional<GainMapMetadata> ParseHdrgmXmp(std::string const& xmp);

// The XMP packet of a gain map picture: hdrgm:Version 1.0 and the metadata.
std::string GainMapXmpPacket(GainMapMetadata const& metadata);

// The descriptions (rdf:Description elements) as a whole XMP packet, with its header and trailer.
std::string XmpPacketOf(std::string const& descriptions);

} // namespace HEIC
