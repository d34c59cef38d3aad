// HostReachability.hpp
//
// The port the host listens on and the few addresses by which a phone may reach it, best first,
// sent to each authorised phone and again whenever it changes. The host builds it from its
// interface table; the phone reads it leniently, because an older phone must keep the entries it
// understands when a newer host sends one it does not.
#pragma once

#include "StreamCore/Network/InterfaceAddress.hpp"
#include "StreamCore/Network/ReachableAddress.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace skarvo {

struct HostReachability {
    static constexpr std::size_t kMaxAddresses = 8;

    std::uint16_t port = 0;
    std::vector<ReachableAddress> addresses; // never more than kMaxAddresses

    HostReachability() = default;
    // Keeps the first kMaxAddresses of the list.
    HostReachability(std::uint16_t listenerPort, std::vector<ReachableAddress> reachable);

    // What the host offers from its interface table: usable, non-loopback, non-link-local
    // addresses of interfaces that are not ignored; temporary IPv6 addresses only where the
    // interface has no stable one; overlay, then global, then local, plain before secured before
    // temporary within each kind. Pure: the same table gives the same record.
    static HostReachability offered(std::uint16_t listenerPort, const std::vector<InterfaceAddress>& interfaces);

    bool operator==(const HostReachability&) const = default;
};

// {"port": number, "addresses": [{"address", "kind"}, ...]}. Reading fails only for "port" or a
// missing or non-array "addresses"; an entry that cannot be read, an entry of kind manual and
// a repeated address are dropped.
void toJson(JsonOut& out, const HostReachability& value);
void fromJson(const JsonIn& in, HostReachability& value);

} // namespace skarvo
