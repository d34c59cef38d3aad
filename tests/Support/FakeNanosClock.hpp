// FakeNanosClock.hpp
//
// A clock that only moves when a test moves it. Readable from any thread, so a test can
// step time while the engine's threads read it.
#pragma once

#include "StreamCore/Wire/NanosClock.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace skarvo {

class FakeNanosClock final : public NanosClock {
public:
    explicit FakeNanosClock(UptimeClock::time_point start = {}) noexcept : now_(start.time_since_epoch().count()) {}
    // Starting `startNanos` after the clock's origin.
    explicit FakeNanosClock(std::int64_t startNanos) noexcept : now_(startNanos) {}

    UptimeClock::time_point now() const override {
        return UptimeClock::time_point{UptimeClock::duration{now_.load(std::memory_order_acquire)}};
    }

    void set(UptimeClock::time_point time) noexcept {
        now_.store(time.time_since_epoch().count(), std::memory_order_release);
    }
    void advance(std::chrono::nanoseconds step) noexcept { now_.fetch_add(step.count(), std::memory_order_acq_rel); }

private:
    std::atomic<UptimeClock::rep> now_;
};

} // namespace skarvo
