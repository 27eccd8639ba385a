#pragma once

// The tools that read outputs back (exiftool, ffprobe, ffmpeg), run by the tests that use them: those
// tests skip when a tool is missing.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace Tools {

inline bool HasTool(std::string const& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// What the shell command prints on its standard output.
inline std::string CommandOutput(std::string const& command) {
    std::string result;
    std::unique_ptr<FILE, int (*)(FILE*)> const pipe(popen(command.c_str(), "r"), pclose);
    std::array<char, 256> buffer{};
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) {
        result += buffer.data();
    }
    return result;
}

} // namespace Tools
