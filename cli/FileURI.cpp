#include "FileURI.hpp"

#include <glib.h>

#include <memory>
#include <string_view>

namespace {

using GText = std::unique_ptr<gchar, decltype(&g_free)>;

bool HasFileScheme(std::string const& argument) {
    return g_ascii_strncasecmp(argument.c_str(), "file:", 5) == 0;
}

bool IsThisMachine(gchar const* host) {
    return host == nullptr || std::string_view(host) == "localhost" ||
           std::string_view(host) == g_get_host_name();
}

} // namespace

std::optional<std::string> FileURI::LocalPath(std::string const& argument) {
    if (!HasFileScheme(argument)) {
        return argument;
    }
    // glib decodes the escapes and refuses what a local file's address cannot hold (a query, an escaped
    // slash or NUL), as the file managers that write these addresses do.
    gchar* host = nullptr;
    GText const path(g_filename_from_uri(argument.c_str(), &host, nullptr), g_free);
    GText const hostOwner(host, g_free);
    if (!path || !IsThisMachine(host)) {
        return std::nullopt;
    }
    return std::string(path.get());
}
