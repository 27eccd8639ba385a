/*
 * Prints an object as an indented name line followed by a braced list of its properties with the
 * values lined up. Derived classes supply the name and properties through virtual calls.
 */
#include <ISOBMFF/DisplayableObject.hpp>

#include <algorithm>
#include <sstream>

namespace ISOBMFF {
DisplayableObject::~DisplayableObject() = default;

void DisplayableObject::Describe(std::ostream& os, std::size_t indentLevel) const {
    const std::string indent(indentLevel * 4, ' ');
    os << indent << "[ " << GetName() << " ]";
    const auto properties = PropertyList();
    if (properties.empty()) {
        // Returns without a newline, as does the full form; the caller ends the line.
        return;
    }
    std::size_t longestLabel = 0;
    for (const auto& [label, value] : properties) {
        longestLabel = std::max(longestLabel, label.size());
    }
    // The 2 is for ": ". With a longest label of 24 characters the width is 26, so "Level: " is
    // padded from 7 to 26.
    const std::size_t labelWidth = longestLabel + 2;
    os << '\n' << indent << '{';
    for (const auto& [label, value] : properties) {
        std::string labelText = label + ": ";
        labelText.resize(std::max(labelText.size(), labelWidth), ' ');
        os << '\n' << indent << "    - " << labelText << value;
    }
    os << '\n' << indent << '}';
}

std::string DisplayableObject::DescriptionText() const {
    std::ostringstream os;
    // Describe is virtual, so overrides that add children are included in the text.
    Describe(os, 0);
    return os.str();
}
} // namespace ISOBMFF
