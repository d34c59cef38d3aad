// ProtocolRange.cpp
#include "StreamCore/Wire/ProtocolRange.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace skarvo {

// Negotiation caps the peer's newest version at newest_ and refuses a result below minimum_. As
// the constructor enforces minimum_ <= newest_, a refusal can only come from the peer's number.
ProtocolRange::ProtocolRange(int minimum, int newest) : minimum_(minimum), newest_(newest) {
    if (newest < minimum) {
        std::fprintf(stderr, "ProtocolRange: newest version %d is below the minimum %d\n", newest, minimum);
        std::abort();
    }
}

std::optional<NegotiatedProtocol> ProtocolRange::negotiate(int peerNewest) const noexcept {
    // For the range 11 to 15, a peer at 13 gives 13, one at 20 gives 15 and one at 10 gives
    // nothing.
    const int version = std::min(peerNewest, newest_);
    if (version < minimum_)
        return std::nullopt;
    return NegotiatedProtocol{version};
}

// Meant for a version outside the range, since one inside it also yields Local.
OutdatedSide ProtocolRange::outdatedSide(int peerVersion) const noexcept {
    return peerVersion < minimum_ ? OutdatedSide::Peer : OutdatedSide::Local;
}

const char* toString(OutdatedSide side) {
    switch (side) {
    case OutdatedSide::Local: return "local";
    case OutdatedSide::Peer: return "peer";
    }
    return "unknown";
}

} // namespace skarvo
