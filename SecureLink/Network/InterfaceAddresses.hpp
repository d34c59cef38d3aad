// InterfaceAddresses.hpp
//
// The machine's interface addresses as the system enumerates them (getifaddrs), with each IPv6
// address's flags from the kernel. Never fails: a failed enumeration is an empty list and an
// address the kernel gives no flags for has empty flags, so a caller on the server's executor
// can always act on the answer.
#pragma once

#include "SecureLink/Network/KernelAddressFlags.hpp"
#include "StreamCore/Network/InterfaceAddress.hpp"

#include <optional>
#include <string_view>
#include <vector>

struct sockaddr;

namespace skarvo {

class InterfaceAddresses {
public:
    static std::vector<InterfaceAddress> current();

    // One getifaddrs entry: an IPv4 or IPv6 address becomes a record (up means IFF_UP and
    // IFF_RUNNING both), any other family or no address nothing.
    static std::optional<InterfaceAddress> fromEntry(std::string_view name, unsigned interfaceFlags,
                                                     const sockaddr* address, const KernelAddressFlags& kernelFlags);
};

} // namespace skarvo
