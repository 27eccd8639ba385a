#pragma once

#include "HEIC/DestinationFolder.hpp"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// Decides whether a folder may receive the outputs of a batch, through the library's check
// (HEIC::DestinationFolder), which the desktop window uses as well, in the command's words. It must not be a
// folder that holds one of the inputs (converting there could replace a source with its own output), it must
// exist, unless it may be created (--mkdir), and it must be writable.
class DestinationCheck {
public:
    using Rules = HEIC::DestinationFolder::Rules;

    // The reason for refusing the destination, or nothing when it is fine. Creates it when the rules
    // allow.
    static std::optional<std::string> Refusal(std::string const& destination,
                                              std::vector<std::string> const& files, Rules rules);

    // Refusal for a command: true when the destination is refused, the reason reported on err as
    // "heicconv: " and the reason.
    static bool IsRefused(std::string const& destination, std::vector<std::string> const& files, Rules rules,
                          std::ostream& err);
};
