/*
 * Translates gain map metadata between hdrgm XMP and GainMapMetadata, in both directions. Reading
 * treats a property as one number or three and fills missing optional ones with defaults, but a
 * malformed one rejects the whole map. Writing sorts the values into attributes or child elements,
 * depending on whether the map is multichannel, and wraps them in a packet. That wrapper,
 * XmpPacketOf, also serves the container XMP.
 */
#include "gainmap/HdrgmXmp.hpp"

#include "gainmap/XmpProperties.hpp"

#include <charconv>
#include <cmath>
#include <vector>

namespace HEIC {

namespace {

// The start leaves the xmpmeta and RDF elements open and packetEnd closes them, so the two must be
// changed together. The escaped bytes are the UTF-8 byte order mark that an XMP packet header
// carries.
char const* const packetStart = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                                " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
char const* const packetEnd = " </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";

// Adobe gain map defaults: offsets of 1/64 keep the log of black finite.
constexpr double defaultOffset = 1.0 / 64.0;

// A number written the same in every locale, to six significant digits (far finer than an 8-bit map).
std::string Number(double value) {
    // Six significant digits with sign, point and exponent stay well below 32 characters, so the
    // conversion cannot run out of room.
    char text[32];
    auto const end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr;
    return std::string(text, end);
}

// One number, or three for a map with a boost of its own per colour channel.
bool ReadChannels(std::string const& xmp, std::string const& name, double fallback,
                  std::array<double, 3>& channels, bool& multichannel) {
    std::vector<std::string> const values = XmpPropertyValues(xmp, name);
    // An absent property is not an error: the fallback fills all channels and the multichannel
    // flag stays as it was.
    if (values.empty()) {
        channels.fill(fallback);
        return true;
    }
    if (values.size() != 1 && values.size() != 3) {
        return false;
    }
    for (std::size_t channel = 0; channel < 3; ++channel) {
        // XmpNumber looks a property up by name, so the bare value is wrapped in a small element
        // to reuse its number parsing. A single value is read three times, once per channel.
        std::string const item = "<v>" + values[values.size() == 3 ? channel : 0] + "</v>";
        std::optional<double> const number = XmpNumber(item, "v");
        if (!number || !std::isfinite(*number)) {
            return false;
        }
        channels[channel] = *number;
    }
    // The flag accumulates over the calls: one property with three values makes the whole map
    // multichannel, even if the others have one.
    multichannel = multichannel || values.size() == 3;
    return true;
}

// Per-channel values go into an rdf:Seq element, single ones into an attribute.
void AddChannels(std::string& attributes, std::string& elements, std::string const& name,
                 std::array<double, 3> const& channels, bool multichannel) {
    // A single-channel map holds equal numbers in all three places, so writing the first loses
    // nothing.
    if (!multichannel) {
        attributes += "\n    hdrgm:" + name + "=\"" + Number(channels[0]) + "\"";
        return;
    }
    elements += "   <hdrgm:" + name + ">\n    <rdf:Seq>\n";
    for (double const value : channels) {
        elements += "     <rdf:li>" + Number(value) + "</rdf:li>\n";
    }
    elements += "    </rdf:Seq>\n   </hdrgm:" + name + ">\n";
}

} // namespace

std::optional<GainMapMetadata> ParseHdrgmXmp(std::string const& xmp) {
    // The version property marks the presence of hdrgm metadata; its value is not examined.
    if (XmpPropertyValues(xmp, "hdrgm:Version").empty()) {
        return std::nullopt;
    }
    std::vector<std::string> const baseIsHdr = XmpPropertyValues(xmp, "hdrgm:BaseRenditionIsHDR");
    // GainMapMetadata describes a map that turns an SDR base into HDR, and it has no field for the
    // opposite direction.
    if (!baseIsHdr.empty() && baseIsHdr.front() == "True") {
        return std::nullopt;
    }
    GainMapMetadata metadata;
    // GainMapMax is required, so the fallback of 0 passed for it on the next line is never used.
    // The chain stops at the first property that fails.
    if (XmpPropertyValues(xmp, "hdrgm:GainMapMax").empty() ||
        !ReadChannels(xmp, "hdrgm:GainMapMax", 0.0, metadata.gainMapMax, metadata.multichannel) ||
        !ReadChannels(xmp, "hdrgm:GainMapMin", 0.0, metadata.gainMapMin, metadata.multichannel) ||
        !ReadChannels(xmp, "hdrgm:Gamma", 1.0, metadata.gamma, metadata.multichannel) ||
        !ReadChannels(xmp, "hdrgm:OffsetSDR", defaultOffset, metadata.offsetSdr, metadata.multichannel) ||
        !ReadChannels(xmp, "hdrgm:OffsetHDR", defaultOffset, metadata.offsetHdr, metadata.multichannel)) {
        return std::nullopt;
    }
    for (double const gamma : metadata.gamma) {
        // Readers raise the sample to the power 1 / gamma, which has no useful meaning for zero or
        // a negative gamma.
        if (gamma <= 0.0) {
            return std::nullopt;
        }
    }
    metadata.hdrCapacityMin = XmpNumber(xmp, "hdrgm:HDRCapacityMin").value_or(0.0);
    // Without a stated capacity the boost is complete at the largest channel maximum: 1.5, 2 and 1
    // give 2.
    double maxBoost = metadata.gainMapMax[0];
    for (double const channelMax : metadata.gainMapMax) {
        maxBoost = std::max(maxBoost, channelMax);
    }
    metadata.hdrCapacityMax = XmpNumber(xmp, "hdrgm:HDRCapacityMax").value_or(maxBoost);
    return metadata;
}

std::string GainMapXmpPacket(GainMapMetadata const& metadata) {
    std::string attributes = "\n    hdrgm:Version=\"1.0\"";
    std::string elements;
    // The one flag decides the form of all five properties, so a multichannel map also writes
    // equal values as three list items.
    bool const multichannel = metadata.multichannel;
    AddChannels(attributes, elements, "GainMapMin", metadata.gainMapMin, multichannel);
    AddChannels(attributes, elements, "GainMapMax", metadata.gainMapMax, multichannel);
    AddChannels(attributes, elements, "Gamma", metadata.gamma, multichannel);
    AddChannels(attributes, elements, "OffsetSDR", metadata.offsetSdr, multichannel);
    AddChannels(attributes, elements, "OffsetHDR", metadata.offsetHdr, multichannel);
    attributes += "\n    hdrgm:HDRCapacityMin=\"" + Number(metadata.hdrCapacityMin) + "\"";
    attributes += "\n    hdrgm:HDRCapacityMax=\"" + Number(metadata.hdrCapacityMax) + "\"";
    attributes += "\n    hdrgm:BaseRenditionIsHDR=\"False\"";
    std::string const description =
        "  <rdf:Description rdf:about=\"\"\n    xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\"" +
        attributes + (elements.empty() ? "/>\n" : ">\n" + elements + "  </rdf:Description>\n");
    return XmpPacketOf(description);
}

// The argument must consist of complete rdf:Description elements, since it is inserted as it is,
// without escaping.
std::string XmpPacketOf(std::string const& descriptions) {
    return packetStart + descriptions + packetEnd;
}

} // namespace HEIC
