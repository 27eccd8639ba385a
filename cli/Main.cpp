#include "CommandLine.hpp"
#include "EngineModule.hpp"
#include "ExitStatus.hpp"

#include <iostream>
#include <stdexcept>

// The front of heicconv: its options, --help and --version. Everything that reads a file runs in the
// conversion engine module, loaded only then.
int main(int argc, char** argv) {
    CommandLine::Result const parsed = CommandLine::Parse(argc, argv, std::cout, std::cerr);
    if (!parsed.options) {
        return parsed.exitStatus;
    }
    Options const& options = *parsed.options;
    if (options.mode == Options::Mode::Version) {
        std::cout << "heicconv " << HEIC_VERSION << std::endl;
        if (!options.verbose) {
            return ExitStatus::Success;
        }
    }
    try {
        return EngineModule(EngineModule::InstalledPath()).Run(options, std::cout, std::cerr);
    } catch (std::runtime_error const& error) {
        std::cerr << "heicconv: " << error.what() << std::endl;
        return ExitStatus::SomeFailed;
    }
}
