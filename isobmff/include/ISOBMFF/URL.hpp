#pragma once

#include <ISOBMFF/FullBox.hpp>

#include <string>

namespace ISOBMFF {
// A data reference by location. Its location text is not needed and stays unread.
class URL : public FullBox {
public:
    explicit URL(const std::string& name);
};
} // namespace ISOBMFF
