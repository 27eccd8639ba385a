/*
 * Has libuuid draw and format a random UUID, returned as a string.
 */
#include "common/UUIDText.hpp"

#include <uuid/uuid.h>

namespace HEIC {

std::string MakeUUIDText() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[37];
    uuid_unparse_lower(uuid, text);
    return text;
}

} // namespace HEIC
