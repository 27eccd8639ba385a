/*
 * Gives each test a temporary folder with a unique name and removes it with all its content when
 * the object goes. Files and folders are made by relative path, along with the parents they need.
 */
#include "TestFolder.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

TestFolder::TestFolder() {
    // mkdtemp replaces the six X in place, so this string then holds the real path.
    std::string pattern = (fs::temp_directory_path() / "heicconv-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("Cannot create a test folder");
    }
    path = pattern;
}

TestFolder::~TestFolder() {
    // With an error code these calls report failures without throwing, which a destructor must not
    // do.
    std::error_code error;
    // Folders a test made unwritable must become writable again to be removed.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto const& entry : fs::recursive_directory_iterator(path, error)) {
        if (entry.is_directory(error)) {
            // The iterator opens a subfolder only on its next step, so the permission comes in
            // time.
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }
    fs::remove_all(path, error);
}

fs::path TestFolder::Write(std::string const& relative, std::string const& bytes) const {
    fs::path const file = path / relative;
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the caller gets the path.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
}

fs::path TestFolder::MakeFolder(std::string const& relative) const {
    fs::path const folder = path / relative;
    fs::create_directories(folder);
    return folder;
}
