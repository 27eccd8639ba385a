#include "FileURI.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

namespace {

std::string HostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

struct Address {
    std::string argument;
    std::optional<std::string> path;
};

void PrintTo(Address const& address, std::ostream* out) {
    *out << address.argument;
}

class FileURIReads : public ::testing::TestWithParam<Address> {};

TEST_P(FileURIReads, TheLocalPathOfAnAddressAndLeavesPathsAlone) {
    EXPECT_EQ(FileURI::LocalPath(GetParam().argument), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, FileURIReads,
    ::testing::Values(
        // Paths, as GNOME's thumbnailers get them, stand as they are, escapes and all.
        Address{"/home/me/IMG_0001.HEIC", "/home/me/IMG_0001.HEIC"},
        Address{"relative/a%20b.mov", "relative/a%20b.mov"},
        // Addresses of local files, with escaped spaces and UTF-8, on this machine by name or by none.
        Address{"file:///home/me/My%20Photos/caf%C3%A9.heic", "/home/me/My Photos/caf\xC3\xA9.heic"},
        Address{"file://localhost/tmp/clip.mov", "/tmp/clip.mov"},
        Address{"FILE:///tmp/a.heic", "/tmp/a.heic"},
        Address{"file://" + HostName() + "/tmp/a.heic", "/tmp/a.heic"},
        // Another machine's file, a relative address, a fragment and an escaped NUL are no local path.
        Address{"file://elsewhere.example.org/tmp/a.heic", std::nullopt},
        Address{"file:a.heic", std::nullopt}, Address{"file:///tmp/a.heic#frame", std::nullopt},
        Address{"file:///tmp/a%00b.heic", std::nullopt}));

} // namespace
