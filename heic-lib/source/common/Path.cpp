#include "HEIC/Path.hpp"

#include "common/FileTimes.hpp"

#include <array>
#include <cstdio>
#include <fstream>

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
    return FileTimes::Of(*this).GetCreation().tv_sec;
}

std::int64_t Path::ModificationTime() const {
    return FileTimes::Of(*this).GetModification().tv_sec;
}

void Path::SetCreationTime(std::int64_t time) const {
    // Setting a modification time earlier than the birth time moves the birth time back on file systems
    // that allow it; the modification time read first is put back afterwards.
    timespec const modification{static_cast<time_t>(ModificationTime()), 0};
    FileTimes({static_cast<time_t>(time), 0}, modification, modification).ApplyTo(*this);
}

void Path::SetModificationTime(std::int64_t time) const {
    timespec const whole{static_cast<time_t>(time), 0};
    FileTimes(whole, whole, whole).ApplyTo(*this);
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
