// PeerToPeerLinks.cpp
#include "HostKit/Server/PeerToPeerLinks.hpp"

#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace skarvo {

bool isPeerToPeerLink(const NetworkLink& link) {
    if (link.name.starts_with("p2p-"))
        return true;
    return link.isPointToPoint && link.isWireless;
}

bool acceptsArrivalAt(bool peerToPeerAllowed, const asio::ip::address& local,
                      const std::vector<InterfaceAddress>& addresses, const std::vector<NetworkLink>& links) {
    if (peerToPeerAllowed)
        return true;
    // A dual-stack listener sees an IPv4 arrival as an IPv4-mapped IPv6 address.
    asio::ip::address address = local;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    std::optional<IPAddress> arrival;
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        arrival = IPAddress::fromBytes(ByteView(bytes.data(), bytes.size()));
    } else {
        const auto bytes = address.to_v6().to_bytes();
        arrival = IPAddress::fromBytes(ByteView(bytes.data(), bytes.size()));
    }
    if (!arrival)
        return true;
    for (const InterfaceAddress& held : addresses) {
        if (held.address != *arrival)
            continue;
        const auto link = std::find_if(links.begin(), links.end(),
                                       [&](const NetworkLink& candidate) { return candidate.name == held.interface; });
        const NetworkLink named{held.interface, false, false};
        if (isPeerToPeerLink(link != links.end() ? *link : named))
            return false;
    }
    return true;
}

std::vector<NetworkLink> currentNetworkLinks() {
    std::vector<NetworkLink> links;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return links;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name)
            continue;
        const std::string name = entry->ifa_name;
        if (std::any_of(links.begin(), links.end(), [&](const NetworkLink& known) { return known.name == name; }))
            continue;
        std::error_code ignored;
        links.push_back(NetworkLink{name, (entry->ifa_flags & IFF_POINTOPOINT) != 0,
                                    std::filesystem::exists("/sys/class/net/" + name + "/phy80211", ignored)});
    }
    ::freeifaddrs(list);
    return links;
}

} // namespace skarvo
