// HostControlLimits.hpp
//
// The pace at which the Host applies the phone's sound and media-key requests, and the one
// clamping rule for output levels that both sides use.
#pragma once

#include <optional>

namespace skarvo {

struct HostControlLimits {
    HostControlLimits() = delete;

    // The Host controls bridge's token bucket: a held-down volume button sends about 10 a second,
    // a dragged slider more; 30 a second with room for 10 lets both through and stops a flood.
    static constexpr double perSecond = 30.0;
    static constexpr double burst = 10.0;

    // The level clamped to 0...1; nothing for NaN or an infinity.
    static std::optional<double> level(double value);
};

} // namespace skarvo
