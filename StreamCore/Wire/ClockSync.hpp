// ClockSync.hpp
//
// The phone's estimate of how its clock relates to the host's stamps, from ping/pong round
// trips. The exchange with the shortest round trip bounds the error best, so its offset is
// the estimate; a window of recent samples lets the estimate follow drift and route changes.
// A plain value, owned and changed by one caller that passes the times in.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace skarvo {

class ClockSync {
public:
    struct Sample {
        std::uint64_t rttNanos = 0;
        // The host's stamp minus the midpoint of the exchange on the phone's clock.
        std::int64_t offsetNanos = 0;
        bool operator==(const Sample&) const = default;
    };

    // Keeps at most `window` samples; a window below 1 keeps one.
    explicit ClockSync(int window);

    // One ping sent at clientSendNanos, answered with the host's stamp hostNanos, received at
    // clientReceiveNanos. An exchange that ends before it began is ignored, and so is one whose
    // offset lies beyond what a signed 64-bit count holds.
    void addSample(std::uint64_t clientSendNanos, std::uint64_t hostNanos, std::uint64_t clientReceiveNanos);

    // The offset of the sample with the smallest round trip, the oldest among equals.
    std::optional<std::int64_t> offsetNanos() const;
    std::optional<std::uint64_t> bestRTTNanos() const;
    // How long ago, in milliseconds, the host took `hostNanos`, seen at the phone's time
    // `clientNanos`; negative for a stamp in the estimated future.
    std::optional<double> ageMillis(std::uint64_t hostNanos, std::uint64_t clientNanos) const;

    const std::vector<Sample>& samples() const noexcept { return samples_; }
    int window() const noexcept { return window_; }
    std::optional<std::uint64_t> lastRTTNanos() const noexcept { return lastRTTNanos_; }

private:
    const Sample* bestSample() const;

    std::vector<Sample> samples_;
    int window_;
    std::optional<std::uint64_t> lastRTTNanos_;
};

} // namespace skarvo
