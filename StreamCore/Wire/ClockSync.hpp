// ClockSync.hpp
//
// The phone's estimate of how its clock relates to the host's stamps, from ping/pong round
// trips. The exchange with the shortest round trip bounds the error best, so its offset is
// the estimate; a window of recent samples lets the estimate follow drift and route changes.
// A plain value, owned and changed by one caller that passes the times in.
#pragma once

#include "StreamCore/Common/UptimeClock.hpp"

#include <chrono>
#include <optional>
#include <vector>

namespace skarvo {

class ClockSync {
public:
    struct Sample {
        std::chrono::nanoseconds rtt{0};
        // The host's stamp minus the midpoint of the exchange on the phone's clock.
        std::chrono::nanoseconds offset{0};
        bool operator==(const Sample&) const = default;
    };

    // Keeps at most `window` samples; a window below 1 keeps one.
    explicit ClockSync(int window);

    // One ping sent at clientSend, answered with the host's stamp hostStamp, received at
    // clientReceive. An exchange that ends before it began is ignored, and so is one whose round
    // trip or offset lies beyond what a signed 64-bit count of nanoseconds holds.
    void addSample(UptimeClock::time_point clientSend, UptimeClock::time_point hostStamp,
                   UptimeClock::time_point clientReceive);

    // The offset of the sample with the smallest round trip, the oldest among equals.
    std::optional<std::chrono::nanoseconds> offset() const;
    std::optional<std::chrono::nanoseconds> bestRTT() const;
    // How long ago the host took `hostStamp`, seen at the phone's time `clientNow`; negative for
    // a stamp in the estimated future.
    std::optional<std::chrono::nanoseconds> age(UptimeClock::time_point hostStamp,
                                                UptimeClock::time_point clientNow) const;

    const std::vector<Sample>& samples() const noexcept { return samples_; }
    int window() const noexcept { return window_; }
    std::optional<std::chrono::nanoseconds> lastRTT() const noexcept { return lastRTT_; }

private:
    const Sample* bestSample() const;

    std::vector<Sample> samples_;
    int window_;
    std::optional<std::chrono::nanoseconds> lastRTT_;
};

} // namespace skarvo
