#include "driver/ConversionErrors.hpp"

#include <algorithm>

namespace HEIC {

void ConversionErrors::Add(std::string name, std::string message) {
    std::lock_guard lock(mutex);
    errors.push_back({std::move(name), std::move(message)});
}

bool ConversionErrors::IsEmpty() const {
    return errors.empty();
}

std::string ConversionErrors::FailureText() const {
    if (errors.size() == 1) {
        return "Failed to convert " + errors.front().name + ": " + errors.front().message;
    }
    std::string text = "Failed to convert " + std::to_string(errors.size()) + " items";
    text += errors.size() <= listedFailures ? ":\n\n" : ", including:\n\n";
    std::size_t const listed = std::min(errors.size(), listedFailures);
    for (std::size_t index = 0; index < listed; ++index) {
        ConversionError const& error = errors[index];
        text += "  - " + error.name + ": " + error.message;
        if (error.message.empty() || error.message.back() != '\n') {
            text += "\n";
        }
    }
    return text;
}

} // namespace HEIC
