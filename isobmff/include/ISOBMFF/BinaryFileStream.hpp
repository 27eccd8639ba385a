#pragma once

#include <ISOBMFF/BinaryStream.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace ISOBMFF {
// A stream over a file on disk. A file that cannot be opened still gives a stream object, on which
// every read and Tell fails with "Invalid file stream".
class BinaryFileStream : public BinaryStream {
public:
    explicit BinaryFileStream(const std::string& path);
    ~BinaryFileStream() override;

    void Read(uint8_t* buffer, uint64_t count) override;
    uint64_t Tell() const override;
    void Seek(int64_t offset, SeekOrigin origin) override;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
