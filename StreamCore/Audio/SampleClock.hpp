// SampleClock.hpp
//
// Capture times for a sound stream read in pieces. The time at which a piece is read jitters by
// more than the 2 ms the chunker accepts as continuous, so times come from a sample counter
// anchored once on the clock; the anchor moves only when the stream reports a break (an
// overflow or underflow) or the counter has drifted from the clock by more than 20 ms.
#pragma once

#include "StreamCore/Common/UptimeClock.hpp"

#include <chrono>
#include <cstdint>
#include <optional>

namespace skarvo {

class SampleClock {
public:
    static constexpr std::uint64_t kRate = 48000;
    static constexpr std::chrono::nanoseconds kMaxDrift = std::chrono::milliseconds{20};

    enum class Continuity { continuous, broken };

    // `frames` frames were just read; the last of them was captured at about `observedEnd`
    // (the read time minus the stream's latency). Answers the capture time of the first, never
    // before the clock's origin.
    UptimeClock::time_point stamp(std::uint64_t frames, UptimeClock::time_point observedEnd, Continuity continuity);

    // The next stamp anchors afresh.
    void reset() noexcept { anchor_.reset(); }

private:
    std::optional<UptimeClock::time_point> anchor_; // capture time of frame 0 of the counter
    std::uint64_t counted_ = 0;                     // frames stamped since the anchor
};

} // namespace skarvo
