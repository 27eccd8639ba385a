#include <ISOBMFF/BinaryDataStream.hpp>
#include <ISOBMFF/ContainerBox.hpp>
#include <ISOBMFF/Parser.hpp>

#include "NumericCast.hpp"

#include <stdexcept>
#include <utility>

namespace ISOBMFF {
class ContainerBox::IMPL {
public:
    std::vector<std::shared_ptr<Box>> children;
};

namespace {
class NestingScope {
public:
    explicit NestingScope(Parser& scopeParser) : parser(scopeParser) { parser.EnterBox(); }
    ~NestingScope() { parser.LeaveBox(); }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;

private:
    Parser& parser;
};

// Media data is passed over with one seek: the skipped box keeps no bytes.
std::shared_ptr<Box> SkipMediaData(Parser& parser, BinaryStream& stream, const std::string& type,
                                   uint64_t size, uint64_t headerLength) {
    if (size < headerLength) {
        throw std::runtime_error("Bad numeric cast");
    }
    stream.Seek(ToSignedOffset(size - headerLength), BinaryStream::FromCurrent);
    return parser.CreateBox(type);
}

// The payload of a box as a stream of its own. Inside a memory stream it is a window on the same
// bytes; from a file it is read into memory once, which is checked against the file's size first.
std::unique_ptr<BinaryDataStream> ReadPayloadStream(BinaryStream& stream, uint64_t length) {
    if (auto* data = dynamic_cast<BinaryDataStream*>(&stream)) {
        return data->ReadSubStream(length);
    }
    return std::make_unique<BinaryDataStream>(stream.ReadByteBlock(length));
}

// Reads one child: its header, then its payload into a stream of its own, so that the child can
// neither read past its end nor disturb its siblings.
std::shared_ptr<Box> ReadChild(Parser& parser, BinaryStream& stream) {
    uint64_t size = stream.ReadU32BE();
    const std::string type = stream.ReadFourCharCode();
    uint64_t headerLength = 8;
    if (size == 1) {
        size = stream.ReadU64BE();
        headerLength = 16;
    }
    if (type == "mdat" && parser.TestOption(Parser::ParseOptions::SkipMediaDataPayload)) {
        return SkipMediaData(parser, stream, type, size, headerLength);
    }
    if (size < headerLength) {
        throw std::runtime_error("Invalid read - Not enough data available");
    }
    const auto payload = ReadPayloadStream(stream, size - headerLength);
    auto box = parser.CreateBox(type);
    const NestingScope scope(parser);
    box->ReadPayload(parser, *payload);
    return box;
}
// QuickTime writers may end a list of atoms with a 32-bit zero (Apple's cameras do so after the
// children of a sample entry and in user data). It is no box, and nothing follows it.
bool AtListTerminator(BinaryStream& stream) {
    if (stream.RemainingBytes() != 4) {
        return false;
    }
    const bool zero = stream.ReadU32BE() == 0;
    stream.Seek(-4, BinaryStream::FromCurrent);
    return zero;
}
} // namespace

ContainerBox::ContainerBox(const std::string& name) : Box(name), impl(std::make_unique<IMPL>()) {}

ContainerBox::~ContainerBox() = default;

void ContainerBox::ReadPayload(Parser& parser, BinaryStream& stream) {
    impl->children.clear();
    while (stream.RemainingBytes() != 0 && !AtListTerminator(stream)) {
        AppendChild(ReadChild(parser, stream));
    }
}

void ContainerBox::AppendChild(std::shared_ptr<Box> box) {
    if (box) {
        impl->children.push_back(std::move(box));
    }
}

std::vector<std::shared_ptr<Box>> ContainerBox::GetChildren() const {
    return impl->children;
}

std::vector<std::shared_ptr<Box>> ContainerBox::ReadChildBoxes(Parser& parser, BinaryStream& stream) {
    ContainerBox children("");
    children.ReadPayload(parser, stream);
    return children.GetChildren();
}

void ContainerBox::Describe(std::ostream& os, std::size_t indentLevel) const {
    Box::Describe(os, indentLevel);
    Container::Describe(os, indentLevel);
}
} // namespace ISOBMFF
