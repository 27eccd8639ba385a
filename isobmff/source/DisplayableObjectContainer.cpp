/*
 * Writes the objects returned by DisplayChildren as one block, so a subclass only chooses which
 * children to show.
 */
#include <ISOBMFF/DisplayableObjectContainer.hpp>

#include "ChildrenBlock.hpp"

namespace ISOBMFF {
DisplayableObjectContainer::~DisplayableObjectContainer() = default;

void DisplayableObjectContainer::Describe(std::ostream& os, std::size_t indentLevel) const {
    WriteChildrenBlock(os, indentLevel, DisplayChildren());
}
} // namespace ISOBMFF
