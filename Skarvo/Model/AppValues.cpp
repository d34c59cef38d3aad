// AppValues.cpp
#include "Skarvo/Model/AppValues.hpp"

#include <array>

#ifndef SKARVO_APP_ID
#error "SKARVO_APP_ID comes from the build"
#endif

namespace skarvo {

// Supplies the program's fixed facts about itself from values set by the build. Each accessor
// fills a function-local static on its first call and returns a reference that stays valid until
// the program exits.
const std::string& appDisplayName() {
    static const std::string name = SKARVO_APP_DISPLAY_NAME;
    return name;
}

const std::string& appVersion() {
    static const std::string version = SKARVO_APP_VERSION;
    return version;
}

const std::string& appIdentifier() {
    // With an empty build value, the pairing service name becomes "Host.pairing".
    static const std::string identifier = std::string(SKARVO_APP_ID).empty() ? "Host" : SKARVO_APP_ID;
    return identifier;
}

const std::string& pairingKeychainService() {
    static const std::string service = appIdentifier() + ".pairing";
    return service;
}

bool isTemporaryLocation(std::string_view path) {
    // The closing slash keeps out siblings: "/tmp/a" matches, "/tmpfiles/a" does not.
    static constexpr std::array<std::string_view, 2> prefixes{"/tmp/", "/var/tmp/"};
    for (std::string_view prefix : prefixes)
        if (path.starts_with(prefix))
            return true;
    return false;
}

} // namespace skarvo
