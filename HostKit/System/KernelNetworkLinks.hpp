// KernelNetworkLinks.hpp
//
// The machine's network interfaces as the kernel describes them now: names, indices and flags
// from getifaddrs, whether an interface is a radio of the Wi-Fi stack from sysfs (its phy80211
// link), and which radios run as a Wi-Fi Direct group from nl80211 (the interface types
// P2P_CLIENT and P2P_GO, whatever the interface is called). A kernel without the Wi-Fi stack
// (no nl80211 family) simply has no such radios. Also the link a connection came in on, as the
// kernel's route back to its peer (rtnetlink) names it.
#pragma once

#include "HostKit/Platform/NetworkLink.hpp"
#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Network/IPAddress.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

// Every interface of the calling thread's network namespace. Empty when the kernel cannot be
// asked (getifaddrs failed); an nl80211 that does not answer leaves isWifiDirect false.
std::vector<NetworkLink> readNetworkLinks();

// The name of the interface a connection from `peer` to the host's address `local` came in on:
// the one a link-local peer's `peerScope` names, else the one the kernel routes answers to the
// peer through, from `local`. TCP keeps no record of the interface its first packet came in on,
// and the route back is that interface: replies to a peer on a direct link leave by that link.
// None when the kernel cannot be asked or names no interface.
std::optional<std::string> arrivalInterface(const IPAddress& local, const IPAddress& peer, unsigned peerScope);

// The interface indices that nl80211's answers to an interface dump name as Wi-Fi Direct
// groups. `messages` holds netlink messages as received; those of other types than `family`
// (nl80211's generic netlink id) and those without an index or a type are passed over.
std::vector<unsigned> wifiDirectInterfaceIndices(ByteView messages, std::uint16_t family);

} // namespace skarvo
