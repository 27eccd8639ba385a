#pragma once

#include <ISOBMFF/DisplayableObject.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ISOBMFF {
class Parser;
class BinaryStream;

// A box of the file: its four-character name and, for boxes without a reader of their own, the raw
// payload bytes.
class Box : public DisplayableObject {
public:
    explicit Box(const std::string& name);
    ~Box() override;
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    Properties PropertyList() const override;
    std::string GetName() const override;
    // Keeps the whole payload as data; boxes with fields of their own override it.
    virtual void ReadPayload(Parser& parser, BinaryStream& stream);
    virtual std::vector<uint8_t> GetPayload() const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
