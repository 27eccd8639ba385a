#pragma once

#include <string>

// The program's version and the versions of the FFmpeg libraries it runs with, one per line.
std::string VersionText();
