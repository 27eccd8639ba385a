/*
 * Stores the path given at construction and hands out copies of it.
 */
#include "HEIC/BaseFile.hpp"

namespace HEIC {

BaseFile::BaseFile(std::string path) : path(std::move(path)) {}

BaseFile::~BaseFile() = default;

std::string BaseFile::GetPath() const {
    return path;
}

} // namespace HEIC
