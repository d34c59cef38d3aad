// RollingMinimum.cpp
#include "StreamCore/Stream/RollingMinimum.hpp"

#include <algorithm>

namespace skarvo {

// Keeps one minimum per whole second and scans the remembered seconds for the smallest on each
// add.
RollingMinimum::RollingMinimum(UptimeClock::duration memory) : memory_(memory) {}

double RollingMinimum::add(double value, UptimeClock::time_point at) {
    using std::chrono::seconds;
    const UptimeClock::duration since = at.time_since_epoch();
    const seconds second = std::chrono::floor<seconds>(since);
    // Checking only the last bucket relies on times that don't go backwards.
    if (!buckets_.empty() && buckets_.back().second == second)
        buckets_.back().minimum = std::min(buckets_.back().minimum, value);
    else
        buckets_.push_back({second, value});

    // Rounds down to keep the partly expired second: with 30 s of memory, 100.4 s gives cutoff 70.
    // Early on, the cutoff stays at 0.
    const seconds cutoff = since > memory_ ? std::chrono::floor<seconds>(since - memory_) : seconds{0};
    std::erase_if(buckets_, [cutoff](const Bucket& bucket) { return bucket.second < cutoff; });

    if (buckets_.empty())
        return value;
    double minimum = buckets_.front().minimum;
    for (const Bucket& bucket : buckets_)
        minimum = std::min(minimum, bucket.minimum);
    return minimum;
}

} // namespace skarvo
