// PhoneNetwork.cpp
#include "StreamCore/Network/PhoneNetwork.hpp"

#include "StreamCore/Network/InterfaceRole.hpp"

namespace skarvo {

// Folds the interface table into two flags in one pass, dropping entries by state and address
// before judging the interface by its name; an empty table leaves both flags false.
PhoneNetwork PhoneNetwork::fromInterfaces(const std::vector<InterfaceAddress>& interfaces) {
    PhoneNetwork summary;
    for (const InterfaceAddress& entry : interfaces) {
        if (!entry.isUp || entry.isLoopback)
            continue;
        const IPAddress& address = entry.address;
        if (address.isUnspecified() || address.isLoopback() || address.isLinkLocal())
            continue;
        const InterfaceRole role = interfaceRole(entry.interface);
        if (role == InterfaceRole::ignored)
            continue;
        // Set for tunnels too, so hasTunnel never holds without hasNetwork.
        summary.hasNetwork = true;
        if (role == InterfaceRole::tunnel)
            summary.hasTunnel = true;
    }
    return summary;
}

} // namespace skarvo
