// HostUsage.hpp
//
// Which paired hosts the phone used most recently, and from it the order of the phone's list
// of hosts with each one's reachability.
#pragma once

#include "StreamCore/Identity/PeerID.hpp"
#include "StreamCore/Pairing/PairedDevice.hpp"

#include <optional>
#include <unordered_set>
#include <vector>

namespace skarvo {

// One row of the phone's list of hosts.
struct HostChoice {
    enum class Reach { current, reachable, unreachable };

    KnownHost host;
    Reach reach = Reach::unreachable;

    const PeerID& id() const { return host.id; }
    bool operator==(const HostChoice&) const = default;
};

struct HostUsage {
    std::vector<PeerID> recent; // most recently used first; not bounded

    std::optional<PeerID> lastUsed() const;

    // Moves the host to the front (once).
    void used(const PeerID& id);
    void forget(const PeerID& id);

    // Used hosts in the order of use, then the others newest paired first (of equal pairing
    // times, the one later in `known` first).
    std::vector<KnownHost> ordered(const std::vector<KnownHost>& known) const;
    // The current host first, then the reachable ones, then the rest, each group in usage order.
    std::vector<HostChoice> choices(const std::vector<KnownHost>& known, const std::optional<PeerID>& current,
                                   const std::unordered_set<PeerID>& reachable) const;

    bool operator==(const HostUsage&) const = default;
};

// {"recent": [peer IDs]}.
void toJson(JsonOut& out, const HostUsage& value);
void fromJson(const JsonIn& in, HostUsage& value);

} // namespace skarvo
