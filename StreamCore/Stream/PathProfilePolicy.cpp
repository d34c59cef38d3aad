// PathProfilePolicy.cpp
#include "StreamCore/Stream/PathProfilePolicy.hpp"

#include <algorithm>

namespace skarvo {

// Moves between two profiles by counting consecutive path samples, and caps bitrate and frame rate
// to suit the current one.
std::optional<StreamProfile> PathProfilePolicy::observe(const TunnelPath& path) {
    std::optional<std::chrono::milliseconds> roundTrip;
    if (path.roundTripMillis)
        roundTrip = std::chrono::milliseconds{*path.roundTripMillis};
    // A sample without a round trip is neither slow nor fast, so it ends both runs; so does a
    // direct one of 120 to 149 ms.
    const bool slow = roundTrip && *roundTrip >= slowRoundTrip;
    const bool fast = path.kind == TunnelPath::Kind::direct && roundTrip && *roundTrip < fastRoundTrip;
    slowInARow = slow ? slowInARow + 1 : 0;
    fastInARow = fast ? fastInARow + 1 : 0;

    StreamProfile wanted = profile;
    switch (profile) {
    case StreamProfile::full:
        // One relayed sample is enough, while a direct path needs three slow ones: 160, 170, 140
        // ms starts the count over.
        if (path.kind == TunnelPath::Kind::relayed || slowInARow >= slowSamples)
            wanted = StreamProfile::relayed;
        break;
    case StreamProfile::relayed:
        if (fastInARow >= fastSamples)
            wanted = StreamProfile::full;
        break;
    }
    if (wanted == profile)
        return std::nullopt;
    profile = wanted;
    // Both runs restart, so the next switch can't draw on samples from before this one.
    slowInARow = 0;
    fastInARow = 0;
    return wanted;
}

std::pair<std::int64_t, std::int64_t> PathProfilePolicy::limits(std::int64_t bitrateKbps, std::int64_t fps,
                                                                  StreamProfile profile) {
    switch (profile) {
    case StreamProfile::relayed:
        // Each limit applies on its own: 2000 kbit/s at 60 fps becomes 2000 at 30.
        return {std::min(bitrateKbps, relayedBitrateKbps), std::min(fps, relayedFramesPerSecond)};
    case StreamProfile::full: return {bitrateKbps, fps};
    }
    return {bitrateKbps, fps};
}

} // namespace skarvo
