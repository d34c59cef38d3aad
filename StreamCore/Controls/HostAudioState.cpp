// HostAudioState.cpp
#include "StreamCore/Controls/HostAudioState.hpp"

#include "StreamCore/Controls/HostControlLimits.hpp"
#include "StreamCore/Text/PeerName.hpp"

#include <algorithm>
#include <cmath>

namespace skarvo {

// Steps a volume level along a fixed grid, cleans a reported state, and maps it to and from JSON.
// Decoding keeps the name and level as received, so the reader has to call sanitized() before
// using them.
double HostAudioState::levelAfterStep(bool up) const {
    const double steps = static_cast<double>(stepCount);
    // Rounding comes before the step: 0.3 is 4.8 sixteenths and rounds to 5, so up gives 6/16 =
    // 0.375 and down gives 4/16 = 0.25.
    const double next = std::round(level * steps) + (up ? 1 : -1);
    if (next <= 0)
        return 0;
    return std::min(next, steps) / steps;
}

HostAudioState HostAudioState::sanitized() const {
    HostAudioState clean = *this;
    clean.outputName = PeerName::sanitized(outputName, maxNameBytes);
    clean.level = HostControlLimits::level(level).value_or(0);
    return clean;
}

void toJson(JsonOut& out, const HostAudioState& state) {
    out.encode("outputName", state.outputName);
    out.encode("level", state.level);
    out.encode("isMuted", state.isMuted);
    out.encode("isAdjustable", state.isAdjustable);
    out.encode("canMute", state.canMute);
}

void fromJson(const JsonIn& in, HostAudioState& state) {
    state.outputName = in.decode<std::string>("outputName");
    state.level = in.decode<double>("level");
    state.isMuted = in.decode<bool>("isMuted");
    state.isAdjustable = in.decode<bool>("isAdjustable");
    state.canMute = in.decode<bool>("canMute");
}

} // namespace skarvo
