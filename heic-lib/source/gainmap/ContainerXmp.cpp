/*
 * Writes the XMP that lists the files packed after a primary JPEG, and reads a video timestamp
 * back from XMP. ContainerXmpPacket gathers namespaces, attributes and directory items separately,
 * because a gain map and a video each contribute to all three, and then joins them into one
 * description. XmpWithContainer builds that packet and transplants its description into an
 * existing one. An empty packet means there is nothing to announce, and the source then passes
 * through unchanged.
 */
#include "gainmap/ContainerXmp.hpp"

#include "gainmap/HdrgmXmp.hpp"
#include "gainmap/XmpProperties.hpp"

namespace HEIC {

namespace {

// Without a length the attribute is omitted altogether; that is how the primary is written, while
// the items after it state their size in bytes.
std::string DirectoryItem(char const* semantic, char const* mime, std::optional<std::uint64_t> length) {
    std::string const lengthAttribute =
        length ? " Item:Length=\"" + std::to_string(*length) + "\"" : std::string();
    return "     <rdf:li rdf:parseType=\"Resource\">\n"
           "      <Container:Item Item:Semantic=\"" +
           std::string(semantic) + "\" Item:Mime=\"" + mime + "\"" + lengthAttribute +
           " Item:Padding=\"0\"/>\n"
           "     </rdf:li>\n";
}

// The timestamp attribute appears only when the time is known; the other two mark the file as a
// motion photo in either case.
std::string CameraAttributes(MotionPhotoItem const& motionPhoto) {
    std::string attributes = "\n    GCamera:MotionPhoto=\"1\"\n    GCamera:MotionPhotoVersion=\"1\"";
    if (motionPhoto.presentationTimestampUs) {
        attributes += "\n    GCamera:MotionPhotoPresentationTimestampUs=\"" +
                      std::to_string(*motionPhoto.presentationTimestampUs) + "\"";
    }
    return attributes;
}

} // namespace

std::string ContainerXmpPacket(ContainerContents const& contents) {
    if (contents.gainMapLength == 0 && !contents.motionPhoto) {
        return {};
    }
    std::string namespaces = "\n    xmlns:Container=\"http://ns.google.com/photos/1.0/container/\""
                             "\n    xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\"";
    std::string attributes;
    // The items must be added in the order in which the files follow each other: primary, gain
    // map, video. Readers add up the lengths to find where an item begins.
    std::string items = DirectoryItem("Primary", "image/jpeg", std::nullopt);
    if (contents.gainMapLength != 0) {
        namespaces += "\n    xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\"";
        attributes += "\n    hdrgm:Version=\"1.0\"";
        items += DirectoryItem("GainMap", "image/jpeg", contents.gainMapLength);
    }
    if (contents.motionPhoto) {
        namespaces += "\n    xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\"";
        attributes += CameraAttributes(*contents.motionPhoto);
        items += DirectoryItem("MotionPhoto", "video/mp4", contents.motionPhoto->length);
    }
    return XmpPacketOf("  <rdf:Description rdf:about=\"\"" + namespaces + attributes +
                       ">\n"
                       "   <Container:Directory>\n"
                       "    <rdf:Seq>\n" +
                       items +
                       "    </rdf:Seq>\n"
                       "   </Container:Directory>\n"
                       "  </rdf:Description>\n");
}

std::vector<std::uint8_t> XmpWithContainer(std::vector<std::uint8_t> const& sourcePacket,
                                           ContainerContents const& contents) {
    std::string const ours = ContainerXmpPacket(contents);
    if (ours.empty()) {
        return sourcePacket;
    }
    std::string const source(sourcePacket.begin(), sourcePacket.end());
    // Searching from the back finds the outermost end of the RDF block, so the new description
    // becomes its last child.
    std::size_t const sourceEnd = source.rfind("</rdf:RDF>");
    // With no RDF block to extend, the source packet is dropped and the new one is used whole.
    if (sourceEnd == std::string::npos) {
        return {ours.begin(), ours.end()};
    }
    // The cut runs from the description up to the closing RDF tag, leaving out the packet wrapper.
    // It carries its own namespace declarations, so it does not depend on those of the source.
    std::size_t const descriptionStart = ours.find("<rdf:Description");
    std::size_t const descriptionEnd = ours.find("</rdf:RDF>");
    std::string const merged = source.substr(0, sourceEnd) +
                               ours.substr(descriptionStart, descriptionEnd - descriptionStart) +
                               source.substr(sourceEnd);
    return {merged.begin(), merged.end()};
}

std::optional<std::int64_t> PresentationTimestampOf(std::string const& xmp) {
    for (char const* name :
         {"GCamera:MotionPhotoPresentationTimestampUs", "GCamera:MicroVideoPresentationTimestampUs"}) {
        std::optional<double> const value = XmpNumber(xmp, name);
        // A negative value under the first name does not end the search; the older name is still
        // tried.
        if (value && *value >= 0) {
            return static_cast<std::int64_t>(*value);
        }
    }
    return std::nullopt;
}

} // namespace HEIC
