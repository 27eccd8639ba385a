/*
 * Serves reads from a byte buffer in memory. Each stream sees a window of the buffer and keeps its
 * own position, counted from the window's start. ReadSubStream gives out part of the window as a
 * new stream without copying bytes, and shared ownership keeps the buffer alive for as long as a
 * stream uses it.
 */
#include <ISOBMFF/BinaryDataStream.hpp>

#include "SeekTarget.hpp"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace ISOBMFF {
// A window [begin, begin + size) on a buffer that the stream and its sub-streams share read-only.
class BinaryDataStream::IMPL {
public:
    IMPL(std::shared_ptr<const std::vector<uint8_t>> buffer, uint64_t windowBegin, uint64_t windowSize)
        : bytes(std::move(buffer)), begin(windowBegin), size(windowSize) {}

    // Relies on position never passing size; the unsigned subtraction would wrap otherwise.
    uint64_t Remaining() const { return size - position; }

    std::shared_ptr<const std::vector<uint8_t>> bytes;
    uint64_t begin = 0;
    uint64_t size = 0;
    uint64_t position = 0;
};

BinaryDataStream::BinaryDataStream(std::vector<uint8_t> bytes) {
    // Taken before the move below, which leaves the vector without its contents.
    const uint64_t size = bytes.size();
    impl = std::make_unique<IMPL>(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), 0, size);
}

BinaryDataStream::BinaryDataStream(const uint8_t* begin, const uint8_t* end)
    : BinaryDataStream(std::vector<uint8_t>(begin, end)) {}

BinaryDataStream::BinaryDataStream(std::unique_ptr<IMPL> window) : impl(std::move(window)) {}

BinaryDataStream::~BinaryDataStream() = default;

void BinaryDataStream::Read(uint8_t* buffer, uint64_t count) {
    if (impl->Remaining() < count) {
        throw std::runtime_error("Invalid read - Not enough data available");
    }
    // memcpy requires valid pointers even for zero bytes, and an empty buffer may have none.
    if (count != 0) {
        std::memcpy(buffer, impl->bytes->data() + impl->begin + impl->position, count);
    }
    impl->position += count;
}

uint64_t BinaryDataStream::Tell() const {
    return impl->position;
}

void BinaryDataStream::Seek(int64_t offset, SeekOrigin origin) {
    impl->position = SeekTarget(impl->position, impl->size, offset, origin);
}

std::unique_ptr<BinaryDataStream> BinaryDataStream::ReadSubStream(uint64_t count) {
    if (impl->Remaining() < count) {
        throw std::runtime_error("Invalid read - Not enough data available");
    }
    // The child's window starts at the parent's absolute position: begin 100, position 8 and count
    // 20 give a window from 108 to 128. The parent then moves on to 28, past the child's bytes.
    auto window = std::make_unique<IMPL>(impl->bytes, impl->begin + impl->position, count);
    impl->position += count;
    return std::unique_ptr<BinaryDataStream>(new BinaryDataStream(std::move(window)));
}
} // namespace ISOBMFF
