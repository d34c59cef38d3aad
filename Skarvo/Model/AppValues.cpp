// AppValues.cpp
#include "Skarvo/Model/AppValues.hpp"

#include <array>

#ifndef SKARVO_APP_ID
#error "SKARVO_APP_ID comes from the build"
#endif

namespace skarvo {

const std::string& appDisplayName() {
    static const std::string name = SKARVO_APP_DISPLAY_NAME;
    return name;
}

const std::string& appVersion() {
    static const std::string version = SKARVO_APP_VERSION;
    return version;
}

const std::string& appIdentifier() {
    static const std::string identifier = std::string(SKARVO_APP_ID).empty() ? "Host" : SKARVO_APP_ID;
    return identifier;
}

const std::string& pairingKeychainService() {
    static const std::string service = appIdentifier() + ".pairing";
    return service;
}

bool isTemporaryLocation(std::string_view path) {
    static constexpr std::array<std::string_view, 4> prefixes{"/tmp/", "/private/tmp/", "/var/folders/",
                                                              "/private/var/folders/"};
    static constexpr std::array<std::string_view, 3> parts{"/AppTranslocation/", "/DerivedData/", "/Build/Products/"};
    for (std::string_view prefix : prefixes)
        if (path.starts_with(prefix))
            return true;
    for (std::string_view part : parts)
        if (path.find(part) != std::string_view::npos)
            return true;
    return false;
}

} // namespace skarvo
