// ClockSync.cpp
#include "StreamCore/Wire/ClockSync.hpp"

#include <algorithm>
#include <limits>

namespace skarvo {

namespace {
// Wide enough for the difference of any two 64-bit counts plus a signed offset.
__extension__ using WideInt = __int128;

constexpr WideInt kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr WideInt kInt64Max = std::numeric_limits<std::int64_t>::max();

WideInt wide(UptimeClock::time_point time) { return time.time_since_epoch().count(); }
} // namespace

ClockSync::ClockSync(int window) : window_(std::max(window, 1)) {}

void ClockSync::addSample(UptimeClock::time_point clientSend, UptimeClock::time_point hostStamp,
                          UptimeClock::time_point clientReceive) {
    if (clientReceive < clientSend)
        return;
    // The time points' counts are signed, so a round trip from before the clock's origin to
    // after it can exceed what a duration holds: worked out wide, like the offset.
    const WideInt rtt = wide(clientReceive) - wide(clientSend);
    if (rtt > kInt64Max)
        return;
    const WideInt midpoint = wide(clientSend) + rtt / 2;
    const WideInt offset = wide(hostStamp) - midpoint;
    if (offset < kInt64Min || offset > kInt64Max)
        return; // clocks this far apart are not a measurement
    const std::chrono::nanoseconds roundTrip{static_cast<std::int64_t>(rtt)};
    samples_.push_back({roundTrip, std::chrono::nanoseconds{static_cast<std::int64_t>(offset)}});
    if (samples_.size() > static_cast<std::size_t>(window_))
        samples_.erase(samples_.begin(), samples_.end() - window_);
    lastRTT_ = roundTrip;
}

const ClockSync::Sample* ClockSync::bestSample() const {
    const Sample* best = nullptr;
    for (const Sample& sample : samples_) {
        if (!best || sample.rtt < best->rtt)
            best = &sample;
    }
    return best;
}

std::optional<std::chrono::nanoseconds> ClockSync::offset() const {
    const Sample* best = bestSample();
    if (!best)
        return std::nullopt;
    return best->offset;
}

std::optional<std::chrono::nanoseconds> ClockSync::bestRTT() const {
    const Sample* best = bestSample();
    if (!best)
        return std::nullopt;
    return best->rtt;
}

std::optional<std::chrono::nanoseconds> ClockSync::age(UptimeClock::time_point hostStamp,
                                                      UptimeClock::time_point clientNow) const {
    const Sample* best = bestSample();
    if (!best)
        return std::nullopt;
    // The phone's time on the host's clock, minus the stamp; ages beyond the signed 64-bit
    // range are held at its ends rather than wrapping into nonsense.
    const WideInt age = std::clamp(wide(clientNow) + best->offset.count() - wide(hostStamp), kInt64Min, kInt64Max);
    return std::chrono::nanoseconds{static_cast<std::int64_t>(age)};
}

} // namespace skarvo
