#pragma once

#include <exception>

namespace HEIC {

// Thrown by a file step that stopped because the batch was cancelled: the file is neither converted nor
// failed, and nothing of it is left behind.
class ConversionCancelled : public std::exception {
public:
    char const* what() const noexcept override { return "Cancelled"; }
};

} // namespace HEIC
