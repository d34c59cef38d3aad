// AvahiBrowse.hpp
//
// What the network sees of the host's advertisement, read back with avahi-browse from the
// avahi-daemon that the test services start (mDNS kept on loopback). Its output is read by the
// phone's own parser, so the tests see the advertisement as a phone does.
#pragma once

#include "Support/PlatformTestSupport.hpp"
#include "tools/skarvo-phone/HostDiscovery.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace skarvo::test {

inline constexpr const char* kAdvertisedType = "_skarvo._tcp";

inline bool avahiIsRunning() {
    const std::string reply = outputOf({"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.Avahi", "/",
                                        "org.freedesktop.Avahi.Server.GetState"},
                                       std::chrono::seconds(5));
    return reply.find("int32 2") != std::string::npos;
}

using BrowsedService = DiscoveredService;

// What `avahi-browse -rpt` resolves for `name`, one entry per interface and protocol.
inline std::vector<BrowsedService> browse(const std::string& name) {
    std::vector<BrowsedService> found = HostDiscovery::parseBrowseOutput(
        outputOf({"avahi-browse", "-rpt", kAdvertisedType}, std::chrono::seconds(15)));
    std::erase_if(found, [&](const BrowsedService& service) {
        return service.name != name || service.type != kAdvertisedType;
    });
    return found;
}

} // namespace skarvo::test
