#pragma once

#include <ISOBMFF/Box.hpp>

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ISOBMFF {
// Interface of the objects that hold child boxes.
class Container {
public:
    Container() = default;
    virtual ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    // A null box is ignored.
    virtual void AppendChild(std::shared_ptr<Box> box) = 0;
    virtual std::vector<std::shared_ptr<Box>> GetChildren() const = 0;

    // The first child whose name is exactly name, or null.
    std::shared_ptr<Box> FindChild(const std::string& name) const;

    template <typename T> std::shared_ptr<T> FindChildAs(const std::string& name) const {
        return std::dynamic_pointer_cast<T>(FindChild(name));
    }

    // Writes the children block of the boxes; nothing when there are none.
    void Describe(std::ostream& os, std::size_t indentLevel) const;
};
} // namespace ISOBMFF
