// PairingDetour.cpp
#include "StreamCore/Connection/PairingDetour.hpp"

#include <algorithm>

namespace skarvo {

// Picks the next move from the stored outcome and the hosts passed in, without changing anything,
// so it can be asked again whenever those change. It answers Pending until end() has been called.
PairingDetour::Step PairingDetour::step(const std::vector<KnownHost>& known,
                                        const std::unordered_set<PeerID>& reachable) const {
    if (!outcome_)
        return Pending{};
    switch (*outcome_) {
    case Outcome::paired:
        return Finished{};
    case Outcome::failed:
    case Outcome::cancelled:
        break;
    }
    const bool stillKnown =
        std::any_of(known.begin(), known.end(), [&](const KnownHost& host) { return host.id == previous_; });
    if (!stillKnown)
        return Finished{}; // unpaired meanwhile: nothing to go back to
    // Comes after the stillKnown test, so a host that is reachable but no longer paired is not
    // returned to.
    if (reachable.contains(previous_))
        return ReturnTo{previous_};
    return WaitForPrevious{};
}

} // namespace skarvo
