#pragma once

#include <ISOBMFF/DisplayableObject.hpp>

#include <cstddef>
#include <memory>
#include <ostream>
#include <vector>

namespace ISOBMFF {
// Holder of displayable records that are not boxes (items, entries, arrays, channels, ...).
class DisplayableObjectContainer {
public:
    DisplayableObjectContainer() = default;
    virtual ~DisplayableObjectContainer();
    DisplayableObjectContainer(const DisplayableObjectContainer&) = default;
    DisplayableObjectContainer& operator=(const DisplayableObjectContainer&) = default;

    virtual std::vector<std::shared_ptr<DisplayableObject>> DisplayChildren() const = 0;
    // Writes the children block; nothing at all when there are no children.
    virtual void Describe(std::ostream& os, std::size_t indentLevel) const;
};
} // namespace ISOBMFF
