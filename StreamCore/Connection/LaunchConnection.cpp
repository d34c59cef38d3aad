// LaunchConnection.cpp
#include "StreamCore/Connection/LaunchConnection.hpp"

#include <algorithm>

namespace skarvo {

// Decides which host to connect to at launch, or whether to wait, from its arguments and the grace
// period, keeping nothing between calls. Hosts already tried drop out, so the caller must add each
// failed one to `tried` to move on.
LaunchConnection::Pick LaunchConnection::pick(const std::vector<KnownHost>& known, const HostUsage& usage,
                                              const std::unordered_set<PeerID>& reachable,
                                              const std::unordered_set<PeerID>& remote,
                                              const std::unordered_set<PeerID>& tried, Seconds elapsed) {
    std::vector<PeerID> candidates;
    for (const KnownHost& host : usage.ordered(known))
        if (!tried.contains(host.id))
            candidates.push_back(host.id);

    const bool inGrace = elapsed < graceSeconds;
    if (const std::optional<PeerID> last = usage.lastUsed();
        last && std::find(candidates.begin(), candidates.end(), *last) != candidates.end()) {
        if (reachable.contains(*last))
            return Connect{*last};
        // During the grace period the last used host is waited for even when another is reachable.
        // If it was tried or is no longer known, this wait is skipped.
        if (inGrace)
            return Wait{graceSeconds - elapsed};
    }
    for (const PeerID& id : candidates)
        if (reachable.contains(id))
            return Connect{id};
    for (const PeerID& id : candidates)
        if (remote.contains(id)) {
            // A remote connection is held until the grace period ends, leaving time for a host to
            // become reachable directly.
            if (inGrace)
                return Wait{graceSeconds - elapsed};
            return Connect{id};
        }
    return None{};
}

} // namespace skarvo
