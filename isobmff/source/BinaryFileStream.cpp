/*
 * Serves reads from a file whose size is measured once, on opening. The position is tracked here
 * rather than asked of the file, and Read and Seek keep the two in step. A file that cannot be
 * opened does not fail in the constructor: Read and Tell throw when called.
 */
#include <ISOBMFF/BinaryFileStream.hpp>

#include "NumericCast.hpp"
#include "SeekTarget.hpp"

#include <fstream>
#include <stdexcept>

namespace ISOBMFF {
class BinaryFileStream::IMPL {
public:
    explicit IMPL(const std::string& path) : file(path, std::ios::in | std::ios::binary) {
        if (!file.is_open()) {
            return;
        }
        // Measures the size by going to the end, then returns to the start to match position 0.
        file.seekg(0, std::ios::end);
        size = ToUnsignedSize(file.tellg());
        file.seekg(0, std::ios::beg);
    }

    void CheckOpen() const {
        if (!file.is_open()) {
            throw std::runtime_error("Invalid file stream");
        }
    }

    // The kept position is the truth; the file follows it.
    void MoveFileTo(uint64_t target) {
        // A short read sets the stream's fail bit, and seekg does nothing while it is set.
        file.clear();
        file.seekg(ToSignedOffset(target), std::ios::beg);
    }

    std::ifstream file;
    uint64_t size = 0;
    uint64_t position = 0;
};

BinaryFileStream::BinaryFileStream(const std::string& path) : impl(std::make_unique<IMPL>(path)) {}

BinaryFileStream::~BinaryFileStream() = default;

void BinaryFileStream::Read(uint8_t* buffer, uint64_t count) {
    impl->CheckOpen();
    // Compares with what is left instead of adding count to the position, which could overflow.
    if (impl->size - impl->position < count) {
        throw std::runtime_error("Invalid read - Not enough data available");
    }
    const int64_t signedCount = ToSignedOffset(count);
    impl->file.read(reinterpret_cast<char*>(buffer), signedCount);
    if (impl->file.gcount() != signedCount) {
        // The file shrank since its size was measured: report it as the short read it is.
        impl->MoveFileTo(impl->position);
        throw std::runtime_error("Invalid read - Not enough data available");
    }
    impl->position += count;
}

uint64_t BinaryFileStream::Tell() const {
    impl->CheckOpen();
    return impl->position;
}

void BinaryFileStream::Seek(int64_t offset, SeekOrigin origin) {
    // Computed before anything changes, so an exception from SeekTarget leaves the position and
    // the file as they were.
    const uint64_t target = SeekTarget(impl->position, impl->size, offset, origin);
    impl->position = target;
    if (impl->file.is_open()) {
        impl->MoveFileTo(target);
    }
}
} // namespace ISOBMFF
