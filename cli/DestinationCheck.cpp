/*
 * Lets the library judge the destination and turns its Refused exception into a text; other
 * exceptions pass through to the caller.
 */
#include "DestinationCheck.hpp"

#include <ostream>

std::optional<std::string> DestinationCheck::Refusal(std::string const& destination,
                                                     std::vector<std::string> const& files, Rules rules) {
    using Folder = HEIC::DestinationFolder;
    try {
        Folder::Check(destination, files, rules);
        return std::nullopt;
    } catch (Folder::Refused const& refused) {
        // Only a missing folder can be cured by --mkdir, so the hint is added for that problem
        // alone and other refusals keep the library's words.
        bool const creatable = refused.WhatIsWrong() == Folder::Problem::Missing;
        return std::string(refused.what()) + (creatable ? " (--mkdir creates it)" : "");
    }
}

bool DestinationCheck::IsRefused(std::string const& destination, std::vector<std::string> const& files,
                                 Rules rules, std::ostream& err) {
    std::optional<std::string> const refusal = Refusal(destination, files, rules);
    if (refusal) {
        err << "heicconv: " << *refusal << std::endl;
    }
    return refusal.has_value();
}
