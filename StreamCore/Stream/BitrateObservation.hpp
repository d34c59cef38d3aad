// BitrateObservation.hpp
//
// One look at the sender's own queue, the input of the bitrate controller. The sender knows
// what it handed over and what still waits; the round trip is optional because a sender on a
// plain stream socket has no measurement of its own.
#pragma once

#include "StreamCore/Common/UptimeClock.hpp"

#include <chrono>
#include <cstdint>
#include <optional>

namespace skarvo {

struct BitrateObservation {
    // Delays as the controller weighs them: milliseconds with their fraction.
    using Millis = std::chrono::duration<double, std::milli>;

    UptimeClock::time_point at{};   // when the sample was taken
    std::int64_t backlogBytes = 0;  // handed to the transport and not yet delivered, at sample time
    std::int64_t sentBytes = 0;     // handed to the transport since the previous sample
    std::int64_t droppedFrames = 0; // pictures the sender dropped since the previous sample
    std::optional<Millis> roundTrip; // measured since the previous sample, when known

    bool operator==(const BitrateObservation&) const = default;
};

} // namespace skarvo
