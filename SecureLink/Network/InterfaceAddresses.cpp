// InterfaceAddresses.cpp
#include "SecureLink/Network/InterfaceAddresses.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace skarvo {

// Turns the system's list of interface addresses into records. current reads the kernel's address
// flags once, walks the getifaddrs list and hands each named entry to fromEntry, which keeps IPv4
// and IPv6 addresses and drops the rest. Flags are looked up for IPv6 only, by interface name and
// address, and a miss leaves them empty.
std::optional<InterfaceAddress> InterfaceAddresses::fromEntry(std::string_view name, unsigned interfaceFlags,
                                                              const sockaddr* address,
                                                              const KernelAddressFlags& kernelFlags) {
    if (!address)
        return std::nullopt;
    InterfaceAddress record;
    record.interface = std::string(name);
    record.isUp = (interfaceFlags & IFF_UP) && (interfaceFlags & IFF_RUNNING);
    record.isLoopback = (interfaceFlags & IFF_LOOPBACK) != 0;
    switch (address->sa_family) {
    case AF_INET: {
        sockaddr_in in4{};
        // The pointer is only known to be a sockaddr, so the bytes are copied into the real type
        // instead of being read through a cast.
        std::memcpy(&in4, address, sizeof(in4));
        record.address = *IPAddress::fromBytes(ByteView(reinterpret_cast<const std::uint8_t*>(&in4.sin_addr), 4));
        return record;
    }
    case AF_INET6: {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address, sizeof(in6));
        record.address = *IPAddress::fromBytes(ByteView(in6.sin6_addr.s6_addr, 16));
        record.ipv6Flags = kernelFlags.flagsOf(name, record.address).value_or(InterfaceIPv6Flags{});
        return record;
    }
    default:
        return std::nullopt;
    }
}

std::vector<InterfaceAddress> InterfaceAddresses::current() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    const KernelAddressFlags kernelFlags = KernelAddressFlags::read();
    std::vector<InterfaceAddress> result;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name)
            continue;
        // ifa_addr may be null for an interface without an address; fromEntry then gives nothing
        // and the entry is skipped.
        if (auto record = fromEntry(entry->ifa_name, entry->ifa_flags, entry->ifa_addr, kernelFlags))
            result.push_back(std::move(*record));
    }
    ::freeifaddrs(list);
    return result;
}

} // namespace skarvo
