// SessionBusAddress.cpp
#include "HostKit/System/SessionBusAddress.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace skarvo {

std::string SessionBusAddress::reachable() {
    // A non-empty variable settles the answer, so kDisabled yields an empty result even if a
    // socket exists in the runtime directory; an empty value counts as unset.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
        return std::string_view(address) == kDisabled ? std::string() : std::string(address);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        const std::string path = std::string(runtime) + "/bus";
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
            return "unix:path=" + path;
    }
    return {};
}

bool SessionBusAddress::isDisabled() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address != nullptr && std::string_view(address) == kDisabled;
}

void SessionBusAddress::preventAutolaunch() {
    // Also empty when the variable already holds kDisabled, so a second call rewrites the same
    // value; a bus found only through XDG_RUNTIME_DIR leaves the variable unset.
    if (reachable().empty())
        ::setenv("DBUS_SESSION_BUS_ADDRESS", kDisabled, 1);
}

} // namespace skarvo
