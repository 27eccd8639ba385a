#include "EngineModule.hpp"

#include <dlfcn.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

// Closes a module that turned out not to be the engine.
struct ModuleCloser {
    void operator()(void* module) const { dlclose(module); }
};

} // namespace

fs::path EngineModule::InstalledPath() {
    // The program itself, not the symbolic link it may have been started through.
    return fs::read_symlink("/proc/self/exe").parent_path() / HEIC_ENGINE_FROM_PROGRAM;
}

EngineModule::EngineModule(fs::path const& path) {
    // The module stays loaded until the process ends: the threads and thread-local state of FFmpeg and
    // exiv2 may outlive the command. Its functions are bound as they are first called, as those of a
    // library linked to the program are, so that a thumbnail does not pay for binding all of FFmpeg's.
    std::unique_ptr<void, ModuleCloser> module(dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL));
    if (!module) {
        throw std::runtime_error(std::string("Cannot load the conversion engine: ") + dlerror());
    }
    void* const entry = dlsym(module.get(), engineEntryName);
    if (!entry) {
        throw std::runtime_error("Not the conversion engine of heicconv: " + path.string());
    }
    run = reinterpret_cast<decltype(&HeicconvRunEngine)>(entry);
    module.release();
}

int EngineModule::Run(Options const& options, std::ostream& out, std::ostream& err) const {
    return run(options, out, err);
}
