// KnownHosts.hpp
//
// The phone's list of paired hosts and its one rule: a host that now shows another key is not
// silently re-trusted; the user must confirm the change.
#pragma once

#include "StreamCore/Pairing/PairedDevice.hpp"

#include <optional>
#include <stdexcept>
#include <vector>

namespace skarvo {

// A host whose key differs from the one remembered for it.
class HostKeyConflict : public std::runtime_error {
public:
    HostKeyConflict(KnownHost known, KeyPin newPin);
    KnownHost known;
    KeyPin newPin;
    bool operator==(const HostKeyConflict& other) const { return known == other.known && newPin == other.newPin; }
};

class KnownHosts {
public:
    KnownHosts() = delete;

    // The first entry with this id and another pin; entries with the same pin are passed over.
    static std::optional<HostKeyConflict> keyConflict(const std::vector<KnownHost>& hosts, const PeerID& hostID,
                                                      const KeyPin& pin);

    // Replaces every entry of the host's id with the host, at the end of the list. Throws the
    // conflict, leaving the list as it was, when the key changed and the change is not confirmed.
    static void remember(std::vector<KnownHost>& hosts, const KnownHost& host, bool keyChangeConfirmed);
};

} // namespace skarvo
