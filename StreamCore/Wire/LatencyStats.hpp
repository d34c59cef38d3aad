// LatencyStats.hpp
//
// The last few values of a measured latency in a fixed-size ring, and their percentiles by
// the nearest-rank method. A plain value owned by one caller.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace skarvo {

class LatencyStats {
public:
    // Keeps the last `capacity` values; a capacity below 1 keeps one.
    explicit LatencyStats(int capacity);

    std::size_t count() const noexcept { return samples_.size(); }
    void add(double value);
    // Removes every value; the storage stays allocated.
    void reset() noexcept;

    // The nearest-rank percentile of the stored values: p at or below 0 gives the smallest,
    // p at or above 100 the largest. Nothing when no value is stored or p is not a number.
    std::optional<double> percentile(double p) const;

    const std::vector<double>& samples() const noexcept { return samples_; }
    std::size_t nextIndex() const noexcept { return nextIndex_; }
    std::size_t capacity() const noexcept { return capacity_; }

private:
    std::vector<double> samples_;
    std::size_t nextIndex_ = 0;
    std::size_t capacity_;
};

} // namespace skarvo
