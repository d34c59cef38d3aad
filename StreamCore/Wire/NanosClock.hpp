// NanosClock.hpp
//
// A source of time as unsigned nanoseconds. StreamCore never reads a clock itself; the
// engine's objects that must know the time take one of these (the uptime or the continuous
// clock, or a fake in tests), read it once per event and pass the value down.
#pragma once

#include <cstdint>

namespace skarvo {

class NanosClock {
public:
    virtual ~NanosClock() = default;
    virtual std::uint64_t nowNanos() const = 0;
};

} // namespace skarvo
