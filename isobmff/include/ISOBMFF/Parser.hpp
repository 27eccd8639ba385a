#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ISOBMFF {
class BinaryStream;
class Box;
class File;

// Reads an ISO base media file into a tree of boxes, creating each box through the factory
// registered for its four-character name (a generic Box for every other name).
class Parser {
public:
    enum class TextForm : uint32_t { ZeroTerminated = 0, LengthPrefixed = 1 };
    enum class ParseOptions : uint64_t { SkipMediaDataPayload = 1 << 0 };
    using BoxFactory = std::function<std::shared_ptr<Box>()>;

    Parser();
    virtual ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    void RegisterFactory(const std::string& name, BoxFactory factory);
    // Reads the stream from its position to its end into a new File.
    void Parse(BinaryStream& stream);
    std::shared_ptr<File> GetParsedFile() const;
    // A new box for name: what its registered factory returns, or a generic Box.
    std::shared_ptr<Box> CreateBox(const std::string& name) const;

    TextForm GetTextForm() const;
    void SetTextForm(TextForm form);
    void SetOption(ParseOptions option);
    bool TestOption(ParseOptions option) const;

    // The child loop keeps count of how deeply the box being read is nested: a file of boxes nested
    // without end fails with "Box nesting too deep" instead of exhausting the stack.
    void EnterBox();
    void LeaveBox();

    // Context handed from a box to the readers of its children; a null value erases the key.
    void SetContextEntry(const std::string& key, void* value);
    void* GetContextEntry(const std::string& key) const;

private:
    class IMPL;
    std::unique_ptr<IMPL> impl;
};
} // namespace ISOBMFF
