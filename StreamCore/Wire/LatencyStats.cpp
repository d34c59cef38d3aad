// LatencyStats.cpp
#include "StreamCore/Wire/LatencyStats.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

namespace skarvo {

// Values are appended until capacity_ is reached, after which each new one overwrites the oldest,
// so samples_ is then no longer in order of arrival. percentile() sorts a copy, because sorting in
// place would break that ring order.
LatencyStats::LatencyStats(int capacity) : capacity_(static_cast<std::size_t>(std::max(capacity, 1))) {
    samples_.reserve(capacity_);
}

void LatencyStats::add(double value) {
    if (samples_.size() < capacity_) {
        samples_.push_back(value);
        return;
    }
    // Once full, nextIndex_ marks the oldest value: with a capacity of 3, the fourth value
    // replaces index 0.
    samples_[nextIndex_] = value;
    nextIndex_ = (nextIndex_ + 1) % capacity_;
}

void LatencyStats::reset() noexcept {
    samples_.clear();
    nextIndex_ = 0;
}

std::optional<double> LatencyStats::percentile(double p) const {
    if (samples_.empty() || std::isnan(p))
        return std::nullopt;
    std::vector<double> sorted = samples_;
    // A total order, so a NaN among the values cannot break the sort.
    std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
    const double fraction = p <= 0 ? 0.0 : std::min(p, 100.0) / 100.0;
    const double n = static_cast<double>(sorted.size());
    // Ranks start at 1: 10 values at p = 95 give ceil(9.5) = 10, so index 9. Rank 0, from p = 0,
    // is clamped to index 0.
    const double rank = std::ceil(n * fraction);
    const double position = std::clamp(rank - 1, 0.0, n - 1);
    return sorted[static_cast<std::size_t>(position)];
}

} // namespace skarvo
