// MacAudioState.cpp
#include "StreamCore/Controls/MacAudioState.hpp"

#include "StreamCore/Controls/MacControlLimits.hpp"
#include "StreamCore/Text/PeerName.hpp"

#include <algorithm>
#include <cmath>

namespace skarvo {

// Computes volume steps, cleans a reported state and maps it to and from JSON. Decoding stores the
// name and level unchecked, so sanitized has to run before they are relied on. A step first rounds
// to the nearest sixteenth: 0.40 is 6.4 sixteenths, so up gives 7/16 and down 5/16.
double MacAudioState::levelAfterStep(bool up) const {
    const double steps = static_cast<double>(stepCount);
    const double next = std::round(level * steps) + (up ? 1 : -1);
    if (next <= 0)
        return 0;
    return std::min(next, steps) / steps;
}

MacAudioState MacAudioState::sanitized() const {
    MacAudioState clean = *this;
    clean.outputName = PeerName::sanitized(outputName, maxNameBytes);
    clean.level = MacControlLimits::level(level).value_or(0);
    return clean;
}

// The key names must stay the same as those fromJson reads.
void toJson(JsonOut& out, const MacAudioState& state) {
    out.encode("outputName", state.outputName);
    out.encode("level", state.level);
    out.encode("isMuted", state.isMuted);
    out.encode("isAdjustable", state.isAdjustable);
    out.encode("canMute", state.canMute);
}

void fromJson(const JsonIn& in, MacAudioState& state) {
    state.outputName = in.decode<std::string>("outputName");
    state.level = in.decode<double>("level");
    state.isMuted = in.decode<bool>("isMuted");
    state.isAdjustable = in.decode<bool>("isAdjustable");
    state.canMute = in.decode<bool>("canMute");
}

} // namespace skarvo
