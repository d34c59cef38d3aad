// X265RateFollower.cpp
#include "HostKit/Encoders/X265RateFollower.hpp"

#include <algorithm>
#include <cmath>

namespace skarvo {
X265RateFollower::X265RateFollower(Opening opened, std::int64_t maximumFps)
    : opened_(opened), maximumFps_(std::max<std::int64_t>(1, maximumFps)), wantedKbps_(opened.kbps) {}

double X265RateFollower::measuredFps() const {
    return rate_.fps(static_cast<double>(opened_.fps), static_cast<double>(maximumFps_));
}

std::optional<X265RateFollower::Opening> X265RateFollower::picture(std::chrono::nanoseconds at) {
    // The stamp as kept never runs backwards, so neither does the time since opening.
    at = rate_.add(at);
    // The gap counts from the first picture, not from construction.
    if (!openedAt_)
        openedAt_ = at;
    if (at - *openedAt_ < kMinimumGap)
        return std::nullopt;
    const double fps = measuredFps();
    // What the encoder spends per second at the pictures' rate, against what is wanted.
    const double spent = static_cast<double>(opened_.kbps) * fps / static_cast<double>(opened_.fps);
    // Opened at 4000 kbps for 60 pictures a second but fed 30, the encoder spends 2000: a share of
    // 0.5, so it is replaced with 4000 at 30. The floor of 1 avoids dividing by zero.
    const double share = spent / static_cast<double>(std::max<std::int64_t>(1, wantedKbps_));
    if (share < kMostOverspent && share > kMostUnderspent)
        return std::nullopt;
    opened_ = Opening{wantedKbps_, std::max<std::int64_t>(1, std::llround(fps))};
    openedAt_ = at;
    return opened_;
}

} // namespace skarvo
