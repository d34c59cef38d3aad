// KnownHosts.cpp
#include "StreamCore/Pairing/KnownHosts.hpp"

#include <algorithm>

namespace skarvo {

// Keeps the phone's host list from taking a changed key unasked: remember() throws the conflict
// keyConflict() finds, unless the change is confirmed. The message can still read known_ because
// the base class is initialized before the member that moves from it.
HostKeyConflict::HostKeyConflict(KnownHost known_, KeyPin newPin_)
    : std::runtime_error("the host " + known_.id.description() + " now presents another key"),
      known(std::move(known_)), newPin(newPin_) {}

std::optional<HostKeyConflict> KnownHosts::keyConflict(const std::vector<KnownHost>& hosts, const PeerID& hostID,
                                                       const KeyPin& pin) {
    for (const KnownHost& host : hosts)
        if (host.id == hostID && host.pin != pin)
            return HostKeyConflict(host, pin);
    return std::nullopt;
}

void KnownHosts::remember(std::vector<KnownHost>& hosts, const KnownHost& host, bool keyChangeConfirmed) {
    if (!keyChangeConfirmed)
        if (auto conflict = keyConflict(hosts, host.id, host.pin))
            throw *conflict;
    // Erasing comes before appending, so host must not refer to an entry of this same list.
    std::erase_if(hosts, [&](const KnownHost& entry) { return entry.id == host.id; });
    hosts.push_back(host);
}

} // namespace skarvo
