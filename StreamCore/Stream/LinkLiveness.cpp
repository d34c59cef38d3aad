// LinkLiveness.cpp
#include "StreamCore/Stream/LinkLiveness.hpp"

#include <algorithm>

namespace skarvo {

// Keeps the latest time heard and judges silence against it.
void LinkLiveness::heard(UptimeClock::time_point at) noexcept { lastHeard = std::max(lastHeard, at); }

bool LinkLiveness::isDead(UptimeClock::time_point now) const noexcept {
    // The first test makes a now before lastHeard count as alive.
    return now > lastHeard && now - lastHeard > silence;
}

} // namespace skarvo
