// PeerToPeerLinks.cpp
#include "HostKit/Server/PeerToPeerLinks.hpp"

#include <algorithm>

namespace skarvo {

// Tells peer-to-peer links from ordinary ones, for arriving connections and for lists of
// addresses. acceptsArrivalAt and withoutPeerToPeerLinks both ask isPeerToPeerInterface, which
// finds the interface's description by name and leaves the verdict to isPeerToPeerLink. Nothing is
// cached: the answer depends on the tables passed in with each call.
bool isPeerToPeerLink(const NetworkLink& link) {
    if (link.name.starts_with("p2p-") || link.isWifiDirect)
        return true;
    // Neither flag is enough alone: a wired point-to-point link and an ordinary wireless one both
    // count as normal.
    return link.isPointToPoint && link.isWireless;
}

namespace {

// The interface named `name` as `links` describes it, or by its name alone.
bool isPeerToPeerInterface(const std::string& name, const std::vector<NetworkLink>& links) {
    const auto link =
        std::find_if(links.begin(), links.end(), [&](const NetworkLink& candidate) { return candidate.name == name; });
    return isPeerToPeerLink(link != links.end() ? *link : NetworkLink{name});
}

} // namespace

IPAddress tableAddressOf(const asio::ip::address& address) {
    // to_v6 throws on an IPv4 address, so is_v6 must be tested first. Reducing the mapped form to
    // 4 bytes lets it equal an interface's plain IPv4 entry.
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        const auto bytes = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_bytes();
        return *IPAddress::fromBytes(ByteView(bytes.data(), bytes.size()));
    }
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        return *IPAddress::fromBytes(ByteView(bytes.data(), bytes.size()));
    }
    const auto bytes = address.to_v6().to_bytes();
    return *IPAddress::fromBytes(ByteView(bytes.data(), bytes.size()));
}

bool acceptsArrivalAt(bool peerToPeerAllowed, const asio::ip::address& local,
                      const std::optional<std::string>& arrivalLink, const std::vector<InterfaceAddress>& addresses,
                      const std::vector<NetworkLink>& links) {
    if (peerToPeerAllowed)
        return true;
    // An ordinary arrival link does not settle the matter; the local address is still checked
    // below.
    if (arrivalLink && isPeerToPeerInterface(*arrivalLink, links))
        return false;
    const IPAddress arrival = tableAddressOf(local);
    // An address that no listed interface holds is accepted, as is every address when the list is
    // empty.
    return std::none_of(addresses.begin(), addresses.end(), [&](const InterfaceAddress& held) {
        return held.address == arrival && isPeerToPeerInterface(held.interface, links);
    });
}

std::vector<InterfaceAddress> withoutPeerToPeerLinks(std::vector<InterfaceAddress> addresses,
                                                     const std::vector<NetworkLink>& links) {
    std::erase_if(addresses, [&](const InterfaceAddress& held) { return isPeerToPeerInterface(held.interface, links); });
    return addresses;
}

} // namespace skarvo
