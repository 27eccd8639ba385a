#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

// Lays out --help the way GNU programs do, which is also how help2man reads the manual page's SYNOPSIS and
// OPTIONS from it: the usage lines, the description, "Options:" with each option's names, its value and its
// default, and the footer. The parser's own notation (flag values in braces, "Needs:", "Excludes:", the
// positional arguments' types) stays out of it; the positional arguments are told in the usage lines.
class HelpFormatter : public CLI::Formatter {
public:
    // Whole lines, each starting with the program's name.
    explicit HelpFormatter(std::vector<std::string> usages);

    std::string make_help(CLI::App const* app, std::string name, CLI::AppFormatMode mode) const override;
    std::string make_option_name(CLI::Option const* option, bool positional) const override;
    std::string make_option_opts(CLI::Option const* option) const override;
    std::string make_option_desc(CLI::Option const* option) const override;

private:
    std::vector<std::string> usages;
};
