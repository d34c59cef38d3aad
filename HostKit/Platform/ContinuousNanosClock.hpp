// ContinuousNanosClock.hpp
//
// The continuous clock: CLOCK_BOOTTIME, which keeps counting while the machine is suspended,
// counted from an origin fixed at the first reading in the process. Pairing-window deadlines
// use it, so a window cannot outlive its time by the machine sleeping through it. Any number
// of instances share the one origin; the first reading is close to 0.
#pragma once

#include "StreamCore/Wire/NanosClock.hpp"

namespace skarvo {

class ContinuousNanosClock final : public NanosClock {
public:
    // Safe to call from several threads, also for the first time.
    UptimeClock::time_point now() const override;
};

} // namespace skarvo
