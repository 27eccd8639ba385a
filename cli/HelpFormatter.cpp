/*
 * Builds the help text from usage lines kept at construction plus what the parser knows of its
 * options. make_help sets the order of the parts, and the inherited make_groups fills in the
 * option list, for which the other overrides supply names, value types and descriptions.
 */
#include "HelpFormatter.hpp"

#include <utility>

namespace {

// A flag has type size 0 in CLI11, so it gets neither a value name nor a default in the help.
bool TakesAValue(CLI::Option const* option) {
    return option->get_type_size() != 0;
}

} // namespace

HelpFormatter::HelpFormatter(std::vector<std::string> usages) : usages(std::move(usages)) {}

std::string HelpFormatter::make_help(CLI::App const* app, std::string, CLI::AppFormatMode mode) const {
    std::string help = "Usage:";
    char const* separator = " ";
    for (std::string const& usage : usages) {
        help += separator + usage + "\n";
        // Seven characters, as many as "Usage: ", so the alternative usages line up under the
        // first.
        separator = "  or:  ";
    }
    return help + "\n" + app->get_description() + "\n" + make_groups(app, mode) + "\n" + make_footer(app);
}

// "-o, --output" and both names of a flag that can be negated, "--keep-exif, --strip-exif".
std::string HelpFormatter::make_option_name(CLI::Option const* option, bool positional) const {
    if (positional) {
        return option->get_name(true, false);
    }
    std::string names;
    for (std::string const& name : option->get_snames()) {
        names += (names.empty() ? "-" : ", -") + name;
    }
    for (std::string const& name : option->get_lnames()) {
        names += (names.empty() ? "--" : ", --") + name;
    }
    return names;
}

std::string HelpFormatter::make_option_opts(CLI::Option const* option) const {
    return TakesAValue(option) ? " " + option->get_type_name() : std::string();
}

std::string HelpFormatter::make_option_desc(CLI::Option const* option) const {
    std::string description = option->get_description();
    if (TakesAValue(option) && !option->get_default_str().empty()) {
        description += " (default: " + option->get_default_str() + ")";
    }
    return description;
}
