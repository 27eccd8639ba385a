#pragma once

// The children block shared by the record containers and the box containers.

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ISOBMFF {
template <typename Child>
void WriteChildrenBlock(std::ostream& os, std::size_t indentLevel,
                        const std::vector<std::shared_ptr<Child>>& children) {
    if (children.empty()) {
        return;
    }
    const std::string indent(indentLevel * 4, ' ');
    os << '\n' << indent << "{\n";
    for (const auto& child : children) {
        child->Describe(os, indentLevel + 1);
        os << '\n';
    }
    os << indent << '}';
}
} // namespace ISOBMFF
