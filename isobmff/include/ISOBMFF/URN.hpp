#pragma once

#include <ISOBMFF/FullBox.hpp>

#include <string>

namespace ISOBMFF {
// A data reference by name. Its name and location texts are not needed and stay unread.
class URN : public FullBox {
public:
    explicit URN(const std::string& name);
};
} // namespace ISOBMFF
