#include <ISOBMFF/File.hpp>

namespace ISOBMFF {
File::File() : ContainerBox("????") {}

File::~File() = default;

std::string File::GetName() const {
    return "ISOBMFF::File";
}
} // namespace ISOBMFF
