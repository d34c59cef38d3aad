// X265RateFollower.cpp
#include "HostKit/Linux/X265RateFollower.hpp"

#include <algorithm>
#include <cmath>

namespace skarvo {
namespace {

// Enough pictures to tell a rate from; a gap longer than a second (a still window) counts as
// one second, so a pause does not read as a crawl.
constexpr std::size_t kStampsKept = 16;
constexpr std::chrono::nanoseconds kLongestInterval = std::chrono::seconds(1);

} // namespace

X265RateFollower::X265RateFollower(Opening opened, std::int64_t maximumFps)
    : opened_(opened), maximumFps_(std::max<std::int64_t>(1, maximumFps)), wantedKbps_(opened.kbps) {}

double X265RateFollower::measuredFps() const {
    if (stamps_.size() < kStampsKept / 2)
        return static_cast<double>(opened_.fps);
    std::chrono::nanoseconds spanned{0};
    for (std::size_t index = 1; index < stamps_.size(); ++index)
        spanned += std::clamp(stamps_[index] - stamps_[index - 1], std::chrono::nanoseconds(1), kLongestInterval);
    const double fps = static_cast<double>(stamps_.size() - 1) / std::chrono::duration<double>(spanned).count();
    return std::clamp(fps, 1.0, static_cast<double>(maximumFps_));
}

std::optional<X265RateFollower::Opening> X265RateFollower::picture(std::chrono::nanoseconds at) {
    if (!stamps_.empty() && at <= stamps_.back())
        at = stamps_.back() + std::chrono::nanoseconds(1);
    stamps_.push_back(at);
    if (stamps_.size() > kStampsKept)
        stamps_.pop_front();
    if (!openedAt_)
        openedAt_ = at;
    if (at - *openedAt_ < kMinimumGap)
        return std::nullopt;
    const double fps = measuredFps();
    // What the encoder spends per second at the pictures' rate, against what is wanted.
    const double spent = static_cast<double>(opened_.kbps) * fps / static_cast<double>(opened_.fps);
    const double share = spent / static_cast<double>(std::max<std::int64_t>(1, wantedKbps_));
    if (share < kMostOverspent && share > kMostUnderspent)
        return std::nullopt;
    opened_ = Opening{wantedKbps_, std::max<std::int64_t>(1, std::llround(fps))};
    openedAt_ = at;
    return opened_;
}

} // namespace skarvo
