// FakeMainTimers.hpp
//
// Timers for the server that wait on a clock the test moves by hand: `advance` runs every tick
// that falls due, in the order they fall due. Used on the server's main executor only, like the
// timers it makes.
#pragma once

#include "HostKit/Server/MainTimer.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace skarvo::test {

class FakeMainTimers : public std::enable_shared_from_this<FakeMainTimers> {
public:
    using Duration = std::chrono::nanoseconds;

    MainTimerFactory factory() {
        return [weak = weak_from_this()]() -> std::unique_ptr<MainTimer> {
            return std::make_unique<Timer>(weak.lock());
        };
    }

    // Moves the clock on by `by`, running each tick at its due time.
    void advance(Duration by) {
        const Duration until = now_ + by;
        for (;;) {
            std::optional<std::uint64_t> next;
            for (const auto& [id, wait] : waits_)
                if (wait.due <= until && (!next || wait.due < waits_.at(*next).due))
                    next = id;
            if (!next)
                break;
            Wait due = std::move(waits_.at(*next));
            waits_.erase(*next);
            now_ = due.due;
            due.tick();
        }
        now_ = until;
    }

    // Waits armed and not yet run.
    std::size_t pending() const { return waits_.size(); }

private:
    struct Wait {
        Duration due;
        std::function<void()> tick;
    };

    class Timer final : public MainTimer {
    public:
        explicit Timer(std::shared_ptr<FakeMainTimers> timers) : timers_(std::move(timers)), id_(++timers_->lastID_) {}
        ~Timer() override { cancel(); }

        void start(Duration delay, std::function<void()> tick) override {
            timers_->waits_[id_] = Wait{timers_->now_ + delay, std::move(tick)};
        }
        void cancel() override { timers_->waits_.erase(id_); }

    private:
        std::shared_ptr<FakeMainTimers> timers_;
        std::uint64_t id_;
    };

    Duration now_{0};
    std::uint64_t lastID_ = 0;
    std::map<std::uint64_t, Wait> waits_;
};

} // namespace skarvo::test
