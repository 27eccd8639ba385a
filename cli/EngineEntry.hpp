#pragma once

#include "Options.hpp"

#include <iosfwd>

// The conversion engine is a module of its own, loaded by heicconv only when a command needs a file
// read: --help and --version then start without FFmpeg, exiv2, lcms2 and libpng. This is the one
// function the module exports. It runs a conversion, --thumbnail or --info, or prints the FFmpeg
// libraries of --version --verbose, and returns the exit status.
extern "C" int HeicconvRunEngine(Options const& options, std::ostream& out, std::ostream& err);

// The name the front looks the function up by.
inline constexpr char const* engineEntryName = "HeicconvRunEngine";
