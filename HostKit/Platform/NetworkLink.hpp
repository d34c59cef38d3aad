// NetworkLink.hpp
//
// One network interface as the kernel describes it: what the host needs to tell the network the
// computer is on from a direct radio link to one device (see Server/PeerToPeerLinks).
#pragma once

#include <string>

namespace skarvo {

struct NetworkLink {
    std::string name;
    bool isPointToPoint = false; // the kernel's IFF_POINTOPOINT
    bool isWireless = false;     // a radio of the kernel's Wi-Fi stack (it has a phy80211)
    bool isWifiDirect = false;   // the Wi-Fi stack runs it as a Wi-Fi Direct group (client or owner)
    unsigned index = 0;          // the kernel's interface index; 0 when not known

    bool operator==(const NetworkLink&) const = default;
};

} // namespace skarvo
