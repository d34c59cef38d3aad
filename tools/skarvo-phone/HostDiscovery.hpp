// HostDiscovery.hpp
//
// Finds a host on the local network by its peer ID. Browsing is done by avahi-browse, which
// resolves every "_skarvo._tcp" service and ends once avahi's cache is exhausted; its
// parseable output is read here. The program is started with a fixed argument list and no
// shell, and the host is picked by the TXT "id" alone: the advertised name is the user's to
// choose and proves nothing (the TLS pin does).
#pragma once

#include "StreamCore/Identity/PeerID.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skarvo {

// Where to connect.
struct PhoneEndpoint {
    std::string address; // numeric IPv4 or IPv6, an IPv6 link-local one with its "%interface"
    std::uint16_t port = 0;
    bool operator==(const PhoneEndpoint&) const = default;
};

// One resolved service of avahi-browse's output, its texts unescaped.
struct DiscoveredService {
    std::string interfaceName;
    std::string protocol; // "IPv4" or "IPv6"
    std::string name;
    std::string type;
    std::string domain;
    std::string hostName;
    std::string address;
    std::uint16_t port = 0;
    std::vector<std::string> txt; // "key=value" entries in the order printed

    // The value of the first TXT entry with this key (keys compare without regard to case);
    // an entry without "=" has the empty value.
    std::optional<std::string> txtValue(std::string_view key) const;
    PhoneEndpoint endpoint() const;

    bool operator==(const DiscoveredService&) const = default;
};

class HostDiscovery {
public:
    HostDiscovery() = delete;

    // The resolved ("=") lines of `avahi-browse -rpt` output. Other lines and resolved lines
    // that cannot be read (too few fields, a bad port) are passed over.
    static std::vector<DiscoveredService> parseBrowseOutput(std::string_view output);

    // The service whose TXT "id" is the host's ID, IPv4 before IPv6, else the first.
    static std::optional<DiscoveredService> pick(const std::vector<DiscoveredService>& services, const PeerID& hostID);

    // Runs `avahi-browse -rpt _skarvo._tcp` and gives its standard output. Throws PhoneError
    // (Discovery) when it cannot be started, fails, or has not ended within the timeout (it is
    // then killed).
    static std::string runBrowse(std::chrono::milliseconds timeout);

    // Browses and picks the host. Throws PhoneError (Discovery) when it is not found.
    static PhoneEndpoint find(const PeerID& hostID, std::chrono::milliseconds timeout);
};

} // namespace skarvo
