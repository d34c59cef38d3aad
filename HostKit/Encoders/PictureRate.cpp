// PictureRate.cpp
#include "HostKit/Encoders/PictureRate.hpp"

#include <algorithm>

namespace skarvo {
namespace {

// Sixteen stamps hold at most fifteen intervals.
constexpr std::size_t kStampsKept = 16; // enough pictures to tell a rate from
constexpr std::chrono::nanoseconds kLongestInterval = std::chrono::seconds(1);

} // namespace

std::chrono::nanoseconds PictureRate::add(std::chrono::nanoseconds at) {
    // A repeated or earlier stamp moves to one nanosecond after the last kept one: after 100, a 90
    // becomes 101. So no interval is zero or negative.
    if (!stamps_.empty() && at <= stamps_.back())
        at = stamps_.back() + std::chrono::nanoseconds(1);
    stamps_.push_back(at);
    if (stamps_.size() > kStampsKept)
        stamps_.pop_front();
    return at;
}

double PictureRate::fps(double otherwise, double maximum) const {
    std::chrono::nanoseconds spanned{0};
    std::size_t intervals = 0;
    for (std::size_t index = 1; index < stamps_.size(); ++index) {
        const std::chrono::nanoseconds interval = stamps_[index] - stamps_[index - 1];
        if (interval > kLongestInterval)
            continue;
        spanned += interval;
        ++intervals;
    }
    // At least 8 intervals must remain without the pauses. Fifteen of 50 ms span 0.75 s and give
    // 20.
    if (intervals < kStampsKept / 2)
        return otherwise;
    const double fps = static_cast<double>(intervals) / std::chrono::duration<double>(spanned).count();
    // The inner max keeps the upper bound from falling below 1, which std::clamp requires.
    return std::clamp(fps, 1.0, std::max(1.0, maximum));
}

} // namespace skarvo
