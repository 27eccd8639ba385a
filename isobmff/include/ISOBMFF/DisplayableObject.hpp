#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ISOBMFF {
// Anything that can describe itself as indented text: a header line with its name, a block of
// labelled values, and (in the derived containers) the descriptions of its children.
class DisplayableObject {
public:
    using Properties = std::vector<std::pair<std::string, std::string>>;

    DisplayableObject() = default;
    virtual ~DisplayableObject();
    DisplayableObject(const DisplayableObject&) = default;
    DisplayableObject& operator=(const DisplayableObject&) = default;

    virtual Properties PropertyList() const = 0;
    virtual std::string GetName() const = 0;
    virtual void Describe(std::ostream& os, std::size_t indentLevel) const;
    virtual std::string DescriptionText() const;
};
} // namespace ISOBMFF
