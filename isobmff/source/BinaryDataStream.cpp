#include <ISOBMFF/BinaryDataStream.hpp>

#include "SeekTarget.hpp"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace ISOBMFF {
class BinaryDataStream::IMPL {
public:
    explicit IMPL(std::vector<uint8_t> data) : bytes(std::move(data)) {}

    std::vector<uint8_t> bytes;
    uint64_t position = 0;
};

BinaryDataStream::BinaryDataStream(std::vector<uint8_t> bytes)
    : impl(std::make_unique<IMPL>(std::move(bytes))) {}

BinaryDataStream::BinaryDataStream(const uint8_t* begin, const uint8_t* end)
    : BinaryDataStream(std::vector<uint8_t>(begin, end)) {}

BinaryDataStream::~BinaryDataStream() = default;

void BinaryDataStream::Read(uint8_t* buffer, uint64_t count) {
    if (impl->bytes.size() - impl->position < count) {
        throw std::runtime_error("Invalid read - Not enough data available");
    }
    if (count != 0) {
        std::memcpy(buffer, impl->bytes.data() + impl->position, count);
    }
    impl->position += count;
}

uint64_t BinaryDataStream::Tell() const {
    return impl->position;
}

void BinaryDataStream::Seek(int64_t offset, SeekOrigin origin) {
    impl->position = SeekTarget(impl->position, impl->bytes.size(), offset, origin);
}
} // namespace ISOBMFF
