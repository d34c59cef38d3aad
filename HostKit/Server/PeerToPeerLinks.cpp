// PeerToPeerLinks.cpp
#include "HostKit/Server/PeerToPeerLinks.hpp"

#include <algorithm>

namespace skarvo {

bool isPeerToPeerLink(const NetworkLink& link) {
    if (link.name.starts_with("p2p-") || link.isWifiDirect)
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
        const NetworkLink named{held.interface};
        if (isPeerToPeerLink(link != links.end() ? *link : named))
            return false;
    }
    return true;
}

} // namespace skarvo
