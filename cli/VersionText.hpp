#pragma once

#include <string>

// The versions of the FFmpeg libraries the program runs with, one per line.
std::string LibraryVersionText();
