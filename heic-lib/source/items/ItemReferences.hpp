#pragma once

// Typed item references of a HEIF file: which items an item refers to, and which refer to it, by
// reference type ("dimg", "auxl", "cdsc", ...).

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace HEIC {

class File;

// The items that the references of `type` from item `from` point to, in file order.
std::vector<std::uint32_t> ReferencedItems(File const& file, std::uint32_t from, std::string const& type);

// The items whose references of `type` point to item `to`, in file order.
std::vector<std::uint32_t> ReferringItems(File const& file, std::uint32_t to, std::string const& type);

// Every item that a reference of `type` points from, and every item one points to: the answers for all items
// of a file at once, where asking item by item would go through every reference for each.
std::set<std::uint32_t> ItemsReferringBy(File const& file, std::string const& type);
std::set<std::uint32_t> ItemsReferredToBy(File const& file, std::string const& type);

} // namespace HEIC
