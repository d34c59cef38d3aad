// PhoneNetwork.hpp
//
// The phone's summary of its own interfaces: whether it has a usable network at all and whether
// one of its usable addresses is on a tunnel, which decides whether overlay addresses are worth
// dialing.
#pragma once

#include "StreamCore/Network/InterfaceAddress.hpp"

#include <vector>

namespace skarvo {

struct PhoneNetwork {
    bool hasNetwork = false;
    bool hasTunnel = false;

    // A usable address is up, not on a loopback or ignored interface, and neither unspecified,
    // loopback nor link-local. Multicast ranges and IPv6 flags are not looked at.
    static PhoneNetwork fromInterfaces(const std::vector<InterfaceAddress>& interfaces);

    bool operator==(const PhoneNetwork&) const = default;
};

} // namespace skarvo
