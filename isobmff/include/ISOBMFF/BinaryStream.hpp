#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ISOBMFF {
class Matrix;

// A positioned, bounds-checked source of bytes with big-endian readers for the box fields. A read
// either delivers every byte asked for or throws; a reader that fails leaves the position unchanged.
class BinaryStream {
public:
    enum SeekOrigin { FromCurrent = 0, FromStart = 1, FromEnd = 2 };

    BinaryStream() = default;
    virtual ~BinaryStream();
    BinaryStream(const BinaryStream&) = delete;
    BinaryStream& operator=(const BinaryStream&) = delete;

    virtual void Read(uint8_t* buffer, uint64_t count) = 0;
    virtual uint64_t Tell() const = 0;
    virtual void Seek(int64_t offset, SeekOrigin origin) = 0;

    uint8_t ReadU8();
    uint16_t ReadU16BE();
    uint32_t ReadU32BE();
    uint64_t ReadU64BE();
    float ReadFixed16x16BE();
    std::string ReadFourCharCode();
    std::string ReadLengthPrefixedText();
    std::string ReadZeroTerminatedText();
    std::string ReadFixedText32();
    Matrix ReadTransformMatrix();
    std::vector<uint8_t> ReadByteBlock(uint64_t count);
    uint64_t RemainingBytes();
    void PeekAt(uint8_t* buffer, uint64_t offset, uint64_t count);
};
} // namespace ISOBMFF
