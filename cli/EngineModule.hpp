#pragma once

#include "EngineEntry.hpp"

#include <filesystem>
#include <iosfwd>

// The conversion engine module of heicconv (EngineEntry.hpp), opened when a command first needs it.
class EngineModule {
public:
    // The module's place relative to the running program, which is the same in the build tree as in an
    // install under any prefix.
    static std::filesystem::path InstalledPath();

    // Opens the module; throws std::runtime_error saying why when it is missing or not the engine.
    explicit EngineModule(std::filesystem::path const& path);

    int Run(Options const& options, std::ostream& out, std::ostream& err) const;

private:
    decltype(&HeicconvRunEngine) run;
};
