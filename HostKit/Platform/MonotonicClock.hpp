// MonotonicClock.hpp
//
// The uptime clock: CLOCK_MONOTONIC, which stops while the machine is suspended. Session
// stamps, video timestamps and liveness deadlines use it, so a night asleep does not count
// as a night of silence from the phone.
#pragma once

#include "StreamCore/Wire/NanosClock.hpp"

namespace skarvo {

class MonotonicClock final : public NanosClock {
public:
    UptimeClock::time_point now() const override;
};

} // namespace skarvo
