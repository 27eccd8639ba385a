#pragma once

// Typed item references of a HEIF file: which items an item refers to, and which refer to it, by
// reference type ("dimg", "auxl", "cdsc", ...).

#include <cstdint>
#include <string>
#include <vector>

namespace HEIC {

class File;

// The items that the references of `type` from item `from` point to, in file order.
std::vector<std::uint32_t> ReferencedItems(File const& file, std::uint32_t from, std::string const& type);

// The items whose references of `type` point to item `to`, in file order.
std::vector<std::uint32_t> ReferringItems(File const& file, std::uint32_t to, std::string const& type);

} // namespace HEIC
