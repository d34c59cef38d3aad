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
// The rule is pure: the links come from the caller (System/KernelNetworkLinks reads them).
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

// The address as the host's tables hold it; an IPv4 address that a dual-stack listener saw as
// IPv4-mapped IPv6 is IPv4 again.
IPAddress tableAddressOf(const asio::ip::address& address);

// Whether a connection that arrived at `local` (the host's own address of the connection) over
// the interface `arrivalLink` may be served. What counts is the link the connection came in on:
// a peer on a peer-to-peer link may send to the host's address on another network (routing it
// through the host's peer-to-peer address), so the address alone does not tell. `arrivalLink`
// is none where the link could not be learned; the arrival is then judged by the interface that
// holds `local`, which is turned away as well when it is peer-to-peer. `addresses` names the
// interface of each of the host's addresses and `links` describes the interfaces; an interface
// missing from `links` is judged by its name alone, and an address of no listed interface is
// served.
bool acceptsArrivalAt(bool peerToPeerAllowed, const asio::ip::address& local,
                      const std::optional<std::string>& arrivalLink, const std::vector<InterfaceAddress>& addresses,
                      const std::vector<NetworkLink>& links);

// The addresses the host may offer phones: none of an interface that is a peer-to-peer link
// (judged as above), since a connection to one would be turned away at once.
std::vector<InterfaceAddress> withoutPeerToPeerLinks(std::vector<InterfaceAddress> addresses,
                                                     const std::vector<NetworkLink>& links);

} // namespace skarvo
