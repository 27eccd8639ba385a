#include "HEIC/Path.hpp"

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/time.h>

namespace HEIC {

struct Path::IMPL {
    explicit IMPL(std::string text);

    std::string path;
    std::string name;
    std::string extension;
};

Path::IMPL::IMPL(std::string text) : path(std::move(text)) {
    // A text without any "/" is all name, as a command line gives a file of the current folder.
    std::string::size_type const slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string::size_type const dot = name.rfind('.');
    if (dot != std::string::npos) {
        extension = name.substr(dot + 1);
    }
}

namespace {

struct FileTimes {
    std::int64_t creation = 0;
    std::int64_t modification = 0;
};

FileTimes ReadTimes(std::string const& path) {
    struct statx status {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &status) != 0) {
        return {};
    }
    std::int64_t const modification = status.stx_mtime.tv_sec;
    // File systems that keep no birth time give the earliest time they know instead.
    std::int64_t const creation =
        (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime.tv_sec : modification;
    return {creation, modification};
}

void SetAccessAndModificationTime(std::string const& path, std::int64_t time) {
    std::array<timeval, 2> times{};
    times[0].tv_sec = static_cast<time_t>(time);
    times[1].tv_sec = static_cast<time_t>(time);
    utimes(path.c_str(), times.data());
}

} // namespace

Path::Path() : Path(std::string()) {}

Path::Path(std::string path) : impl(std::make_unique<IMPL>(std::move(path))) {}

Path::Path(Path const& other) : impl(std::make_unique<IMPL>(*other.impl)) {}

Path& Path::operator=(Path const& other) {
    if (this != &other) {
        *impl = *other.impl;
    }
    return *this;
}

Path::~Path() = default;

std::string Path::GetPath() const {
    return impl->path;
}

std::string Path::GetName() const {
    return impl->name;
}

std::string Path::GetExtension() const {
    return impl->extension;
}

std::int64_t Path::CreationTime() const {
    return ReadTimes(impl->path).creation;
}

std::int64_t Path::ModificationTime() const {
    return ReadTimes(impl->path).modification;
}

void Path::SetCreationTime(std::int64_t time) const {
    // Setting a modification time earlier than the birth time moves the birth time back on file systems
    // that allow it; the modification time read first is put back afterwards.
    std::int64_t const modification = ModificationTime();
    SetAccessAndModificationTime(impl->path, time);
    SetAccessAndModificationTime(impl->path, modification);
}

void Path::SetModificationTime(std::int64_t time) const {
    SetAccessAndModificationTime(impl->path, time);
}

bool Path::CopyTo(Path const& destination) const {
    try {
        std::ifstream input(impl->path, std::ios::binary);
        // A source that cannot be read leaves the destination untouched instead of truncating it.
        if (!input) {
            return false;
        }
        std::ofstream output(destination.impl->path, std::ios::binary | std::ios::trunc);
        if (!output) {
            return false;
        }
        std::array<char, 1 << 16> buffer{};
        while (input.read(buffer.data(), buffer.size()) || input.gcount() > 0) {
            if (!output.write(buffer.data(), input.gcount())) {
                return false;
            }
        }
        output.close();
        return !input.bad() && !output.fail();
    } catch (...) {
        return false;
    }
}

void Path::Remove() const {
    if (!impl->path.empty()) {
        std::remove(impl->path.c_str());
    }
}

std::string FileNameOf(std::string const& path) {
    std::string::size_type const separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

} // namespace HEIC
