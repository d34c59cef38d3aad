// NanosClock.hpp
//
// A source of the host's continuous time, in nanoseconds. StreamCore never reads a clock
// itself; the engine's objects that must know the time take one of these (the uptime or the
// continuous clock, or a fake in tests), read it once per event and pass the time point down.
#pragma once

#include "StreamCore/Common/UptimeClock.hpp"

namespace skarvo {

class NanosClock {
public:
    virtual ~NanosClock() = default;
    virtual UptimeClock::time_point now() const = 0;
};

} // namespace skarvo
