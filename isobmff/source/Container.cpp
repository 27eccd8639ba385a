/*
 * Gives box containers lookup by name and printing of children, both built on the GetChildren of
 * the derived class.
 */
#include <ISOBMFF/Container.hpp>

#include "ChildrenBlock.hpp"

namespace ISOBMFF {
Container::~Container() = default;

std::shared_ptr<Box> Container::FindChild(const std::string& name) const {
    // Searches direct children only and returns the first match, so later boxes of the same name
    // need GetChildren. Children must not be null.
    for (const auto& child : GetChildren()) {
        if (child->GetName() == name) {
            return child;
        }
    }
    return nullptr;
}

void Container::Describe(std::ostream& os, std::size_t indentLevel) const {
    WriteChildrenBlock(os, indentLevel, GetChildren());
}
} // namespace ISOBMFF
