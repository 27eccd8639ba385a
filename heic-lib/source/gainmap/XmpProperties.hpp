#pragma once

// Reading simple properties out of an XMP packet, as the gain map writers store them: numbers and
// booleans under a known namespace prefix, written as attributes of rdf:Description or as elements.

#include <optional>
#include <string>
#include <vector>

namespace HEIC {

// The values of property `name` (a prefixed name such as "hdrgm:GainMapMax"): the value of an attribute
// name="...", or the text of an element <name>...</name>, or the items of the rdf:Seq such an element
// holds. Empty when the packet does not have the property.
std::vector<std::string> XmpPropertyValues(std::string const& xmp, std::string const& name);

// The property's first value as a number; nothing when it is missing or not a number.
std::optional<double> XmpNumber(std::string const& xmp, std::string const& name);

} // namespace HEIC
