// InterfaceAddress.hpp
//
// One address of one of the machine's network interfaces, with the interface's state and the
// address's IPv6 flags. A plain value so the rules that choose which addresses to offer or
// count can be tried on made-up interface tables; the system listing lives in SecureLink.
#pragma once

#include "StreamCore/Network/IPAddress.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace skarvo {

// A set of IPv6 address flags. The bit values are those the phone's network stack reports, so
// a set means the same on both sides; a host that learns the facts elsewhere maps them here.
struct InterfaceIPv6Flags {
    std::uint32_t rawValue = 0;

    static const InterfaceIPv6Flags tentative;  // duplicate address detection still running
    static const InterfaceIPv6Flags duplicated; // duplicate address detection failed
    static const InterfaceIPv6Flags detached;   // the prefix is no longer advertised on the link
    static const InterfaceIPv6Flags deprecated; // preferred lifetime expired
    static const InterfaceIPv6Flags temporary;  // temporary (privacy) address
    static const InterfaceIPv6Flags secured;    // stable address derived from a secret
    // Any of these makes an address unfit to be offered.
    static const InterfaceIPv6Flags unusable;

    constexpr InterfaceIPv6Flags() = default;
    constexpr explicit InterfaceIPv6Flags(std::uint32_t raw) : rawValue(raw) {}
    constexpr InterfaceIPv6Flags(std::initializer_list<InterfaceIPv6Flags> members) {
        for (InterfaceIPv6Flags member : members)
            rawValue |= member.rawValue;
    }

    constexpr bool isEmpty() const { return rawValue == 0; }
    // Every flag of `members` is in the set.
    constexpr bool contains(InterfaceIPv6Flags members) const { return (rawValue & members.rawValue) == members.rawValue; }
    // At least one flag of `members` is in the set.
    constexpr bool intersects(InterfaceIPv6Flags members) const { return (rawValue & members.rawValue) != 0; }

    constexpr InterfaceIPv6Flags operator|(InterfaceIPv6Flags other) const { return InterfaceIPv6Flags(rawValue | other.rawValue); }
    constexpr InterfaceIPv6Flags operator&(InterfaceIPv6Flags other) const { return InterfaceIPv6Flags(rawValue & other.rawValue); }
    // The set difference.
    constexpr InterfaceIPv6Flags operator-(InterfaceIPv6Flags other) const { return InterfaceIPv6Flags(rawValue & ~other.rawValue); }
    constexpr InterfaceIPv6Flags& operator|=(InterfaceIPv6Flags other) { rawValue |= other.rawValue; return *this; }
    constexpr InterfaceIPv6Flags& operator&=(InterfaceIPv6Flags other) { rawValue &= other.rawValue; return *this; }
    constexpr InterfaceIPv6Flags& operator-=(InterfaceIPv6Flags other) { rawValue &= ~other.rawValue; return *this; }

    constexpr bool operator==(const InterfaceIPv6Flags&) const = default;
};

inline constexpr InterfaceIPv6Flags InterfaceIPv6Flags::tentative(0x2u);
inline constexpr InterfaceIPv6Flags InterfaceIPv6Flags::duplicated(0x4u);
inline constexpr InterfaceIPv6Flags InterfaceIPv6Flags::detached(0x8u);
inline constexpr InterfaceIPv6Flags InterfaceIPv6Flags::deprecated(0x10u);
inline constexpr InterfaceIPv6Flags InterfaceIPv6Flags::temporary(0x80u);
inline constexpr InterfaceIPv6Flags InterfaceIPv6Flags::secured(0x400u);
inline constexpr InterfaceIPv6Flags InterfaceIPv6Flags::unusable(0x1eu);

struct InterfaceAddress {
    using IPv6Flags = InterfaceIPv6Flags;

    std::string interface; // the name the system gives, e.g. eth0 or wg0
    IPAddress address;
    bool isUp = false;       // both up and running
    bool isLoopback = false; // a loopback interface
    IPv6Flags ipv6Flags;     // empty for IPv4 and when the system gives none

    bool operator==(const InterfaceAddress&) const = default;
};

} // namespace skarvo
