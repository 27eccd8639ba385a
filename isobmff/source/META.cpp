#include <ISOBMFF/BinaryStream.hpp>
#include <ISOBMFF/ContainerBox.hpp>
#include <ISOBMFF/META.hpp>

#include <array>
#include <utility>

namespace ISOBMFF {
class META::IMPL {
public:
    std::vector<std::shared_ptr<Box>> children;
};

META::META(const std::string& name) : FullBox(name), impl(std::make_unique<IMPL>()) {}

META::~META() = default;

void META::ReadPayload(Parser& parser, BinaryStream& stream) {
    // Some writers (QuickTime among them) start the first child right away, without version and
    // flags: then the handler box's type sits where the first child's type would be.
    std::array<uint8_t, 4> type{};
    stream.PeekAt(type.data(), 4, type.size());
    if (std::string(type.begin(), type.end()) != "hdlr") {
        FullBox::ReadPayload(parser, stream);
    }
    impl->children = ContainerBox::ReadChildBoxes(parser, stream);
}

DisplayableObject::Properties META::PropertyList() const {
    return FullBox::PropertyList();
}

void META::Describe(std::ostream& os, std::size_t indentLevel) const {
    FullBox::Describe(os, indentLevel);
    Container::Describe(os, indentLevel);
}

void META::AppendChild(std::shared_ptr<Box> box) {
    if (box) {
        impl->children.push_back(std::move(box));
    }
}

std::vector<std::shared_ptr<Box>> META::GetChildren() const {
    return impl->children;
}
} // namespace ISOBMFF
