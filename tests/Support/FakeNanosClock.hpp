// FakeNanosClock.hpp
//
// A clock that only moves when a test moves it. Readable from any thread, so a test can
// step time while the engine's threads read it.
#pragma once

#include "StreamCore/Wire/NanosClock.hpp"

#include <atomic>
#include <cstdint>

namespace skarvo {

class FakeNanosClock final : public NanosClock {
public:
    explicit FakeNanosClock(std::uint64_t startNanos = 0) noexcept : now_(startNanos) {}

    std::uint64_t nowNanos() const override { return now_.load(std::memory_order_acquire); }

    void set(std::uint64_t nanos) noexcept { now_.store(nanos, std::memory_order_release); }
    void advance(std::uint64_t nanos) noexcept { now_.fetch_add(nanos, std::memory_order_acq_rel); }

private:
    std::atomic<std::uint64_t> now_;
};

} // namespace skarvo
