/*
 * Creates a uniquely named file on construction, fills it with the given bytes and deletes it on
 * destruction. Copying is disabled, since two owners would remove the same path.
 */
#pragma once

// A file in the temporary folder holding given bytes, removed when the object goes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes) {
        std::string pattern = "/tmp/isobmff-test-XXXXXX";
        // mkstemp replaces the X's in place, so pattern then holds the real name.
        const int descriptor = mkstemp(pattern.data());
        if (descriptor < 0) {
            throw std::runtime_error("cannot create a temporary file");
        }
        close(descriptor);
        path = pattern;
        // The temporary stream closes here, flushing the bytes before the constructor returns.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() { std::remove(path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Path() const { return path; }

private:
    std::string path;
};
