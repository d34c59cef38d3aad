// X265RateFollower.hpp
//
// When an HEVC encoder must start over to follow the wanted bitrate and the pictures' own rate.
// x265 spreads its bitrate over a fixed frame rate given at opening, and takes no new rate
// while it runs (its reconfiguration reports success and keeps the old target, the VBV limits
// included); every new encoder starts with a keyframe, the largest picture of all. So an
// encoder is replaced only when what it spends is far off: at least a tenth too much (every
// lowering step of the bitrate controller, even against a rate measured a little off) or a
// quarter too little (a window changing far less often than it was opened for, or rises that
// have added up), and at most once every few seconds; smaller differences wait and add up.
// Pure: the times are the pictures' stamps.
#pragma once

#include "HostKit/Encoders/PictureRate.hpp"

#include <chrono>
#include <cstdint>
#include <optional>

namespace skarvo {

class X265RateFollower {
public:
    static constexpr std::chrono::seconds kMinimumGap{3};
    static constexpr double kMostOverspent = 1.1;
    static constexpr double kMostUnderspent = 0.75;

    // What an encoder is opened with: its bitrate and the picture rate it spreads it over.
    struct Opening {
        std::int64_t kbps = 0;
        std::int64_t fps = 0;
        bool operator==(const Opening&) const = default;
    };

    X265RateFollower(Opening opened, std::int64_t maximumFps);

    // The bitrate wanted from now on.
    void want(std::int64_t kbps) { wantedKbps_ = kbps; }
    // A picture stamped `at` is about to be encoded: what to open a new encoder with, when the
    // current one should give way (it counts as opened at `at` from then on).
    std::optional<Opening> picture(std::chrono::nanoseconds at);
    // The pictures' own rate lately; the rate opened with until there are a few.
    double measuredFps() const;

private:
    Opening opened_;
    std::int64_t maximumFps_;
    std::int64_t wantedKbps_;
    std::optional<std::chrono::nanoseconds> openedAt_;
    PictureRate rate_;
};

} // namespace skarvo
