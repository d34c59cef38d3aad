// PeerToPeerLinks.hpp
//
// Peer-to-peer links are direct radio links between two devices (Wi-Fi Direct groups) rather
// than the network the computer is on. Unless the user allows them, the host accepts no
// connection that arrives through one: a phone nearby could otherwise reach the host without
// being on its network.
//
// A link is peer-to-peer when its name is the one wpa_supplicant gives such links (`p2p-` and
// the radio's name, e.g. p2p-wlan0-0, p2p-dev-wlan0), when the Wi-Fi stack runs it as a Wi-Fi
// Direct group whatever its name, or when the kernel runs a wireless interface as a
// point-to-point link (IFF_POINTOPOINT on a radio of its Wi-Fi stack). Point-to-point tunnels
// that are not radios (a VPN) are the user's network and stay allowed.
//
// The rule is pure: the links come from the caller (Linux/KernelNetworkLinks reads them).
#pragma once

#include "HostKit/Platform/NetworkLink.hpp"
#include "StreamCore/Network/InterfaceAddress.hpp"

#include <asio/ip/address.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skarvo {

bool isPeerToPeerLink(const NetworkLink& link);

// Whether a connection that arrived at `local` (the host's own address of the connection) may be
// served. `addresses` names the interface of each of the host's addresses and `links` describes
// the interfaces; an interface missing from `links` is judged by its name alone, and an address
// of no listed interface is served.
bool acceptsArrivalAt(bool peerToPeerAllowed, const asio::ip::address& local,
                      const std::vector<InterfaceAddress>& addresses, const std::vector<NetworkLink>& links);

} // namespace skarvo
