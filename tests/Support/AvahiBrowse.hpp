// AvahiBrowse.hpp
//
// What the network sees of the host's advertisement, read back with avahi-browse from the
// avahi-daemon that the test services start (mDNS kept on loopback).
#pragma once

#include "HostKit/Linux/PlatformTestSupport.hpp"

#include <chrono>
#include <sstream>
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

struct BrowsedService {
    int port = 0;
    std::string txt; // as avahi-browse prints it, in quotes
};

// What `avahi-browse -rpt` resolves for `name`, one entry per interface and protocol.
inline std::vector<BrowsedService> browse(const std::string& name) {
    const std::string output = outputOf({"avahi-browse", "-rpt", kAdvertisedType}, std::chrono::seconds(15));
    std::vector<BrowsedService> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // =;interface;protocol;name;type;domain;host;address;port;txt
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ';');)
            fields.push_back(field);
        if (fields.size() >= 10 && fields[0] == "=" && fields[3] == name && fields[4] == kAdvertisedType)
            found.push_back({std::stoi(fields[8]), fields[9]});
    }
    return found;
}

} // namespace skarvo::test
