#pragma once

#include <ISOBMFF/BinaryStream.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace ISOBMFF {
// A stream over its own copy of a byte buffer: the payload of one box while it reads its fields.
class BinaryDataStream : public BinaryStream {
public:
    explicit BinaryDataStream(std::vector<uint8_t> bytes);
    BinaryDataStream(const uint8_t* begin, const uint8_t* end);
    ~BinaryDataStream() override;

    void Read(uint8_t* buffer, uint64_t count) override;
    uint64_t Tell() const override;
    void Seek(int64_t offset, SeekOrigin origin) override;

    // The next count bytes as a stream of their own, advancing past them. The new stream shares
    // this one's bytes instead of copying them, so that nested boxes cost no memory of their own.
    // Fails like ReadByteBlock when fewer than count bytes are left.
    std::unique_ptr<BinaryDataStream> ReadSubStream(uint64_t count);

private:
    class IMPL;
    explicit BinaryDataStream(std::unique_ptr<IMPL> window);

    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
