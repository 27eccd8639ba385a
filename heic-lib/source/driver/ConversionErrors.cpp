/*
 * Gathers failures from several threads and words them as one message. Add locks the list, while
 * the two readers take no lock and rely on the joins before them.
 */
#include "driver/ConversionErrors.hpp"

#include "HEIC/ProgressTexts.hpp"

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
        return std::string(ProgressTexts::failedToConvert) + errors.front().name +
               std::string(ProgressTexts::reasonSeparator) + errors.front().message;
    }
    std::string text = std::string(ProgressTexts::failedToConvert) + std::to_string(errors.size()) + " items";
    // Ten failures still get the plain colon; with 12, the text says "12 items, including:" and
    // lists the first ten.
    text += errors.size() <= listedFailures ? ":\n\n" : ", including:\n\n";
    std::size_t const listed = std::min(errors.size(), listedFailures);
    for (std::size_t index = 0; index < listed; ++index) {
        ConversionError const& error = errors[index];
        text += std::string(ProgressTexts::listedFailure) + error.name +
                std::string(ProgressTexts::reasonSeparator) + error.message;
        // A message that ends in a newline already closes its own line.
        if (error.message.empty() || error.message.back() != '\n') {
            text += "\n";
        }
    }
    return text;
}

} // namespace HEIC
