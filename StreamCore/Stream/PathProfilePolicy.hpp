// PathProfilePolicy.hpp
//
// Chooses the stream profile of a session reached through a relay tunnel from the tunnel's path,
// sampled once a second. A relayed path caps the stream at once, since every byte then crosses
// the relay; going back to the full profile needs three fast direct samples in a row, so a path
// that flaps between routes does not make the stream flap with it.
#pragma once

#include "StreamCore/Remote/StreamProfile.hpp"
#include "StreamCore/Remote/TunnelPath.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace skarvo {

struct PathProfilePolicy {
    static constexpr std::int64_t relayedBitrateKbps = 3000;
    static constexpr std::int64_t relayedFramesPerSecond = 30;
    static constexpr std::chrono::milliseconds slowRoundTrip{150};
    static constexpr std::chrono::milliseconds fastRoundTrip{120};
    static constexpr std::int64_t slowSamples = 3;
    static constexpr std::int64_t fastSamples = 3;

    StreamProfile profile = StreamProfile::full;
    std::int64_t slowInARow = 0;
    std::int64_t fastInARow = 0;

    // Counts one path sample; the new profile when it changed, else nothing.
    std::optional<StreamProfile> observe(const TunnelPath& path);

    // The (kbps, fps) to use under a profile: capped under relayed, unchanged under full.
    static std::pair<std::int64_t, std::int64_t> limits(std::int64_t bitrateKbps, std::int64_t fps,
                                                        StreamProfile profile);
    // The same under the current profile.
    std::pair<std::int64_t, std::int64_t> caps(std::int64_t requestedKbps, std::int64_t requestedFPS) const {
        return limits(requestedKbps, requestedFPS, profile);
    }

    bool operator==(const PathProfilePolicy&) const = default;
};

} // namespace skarvo
