// StrandTimer.hpp
//
// A one-shot or repeating timer on a session's strand. The tick runs only while the owner
// (the session) still exists and the timer has not been cancelled, restarted or destroyed since
// it was armed: asio may already have queued a completion with success when cancel() runs, so a
// generation number, not the error code alone, decides whether a tick is still wanted. The
// generation lives in a block the pending wait shares, so a timer destroyed with the part of the
// session that owned it (a stream that ended) never ticks and is never touched again; a tick may
// therefore use the object that owns the timer.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace skarvo {

// Used only on its strand.
class StrandTimer {
public:
    using Strand = asio::strand<asio::io_context::executor_type>;

    StrandTimer(Strand strand, std::weak_ptr<void> owner)
        : state_(std::make_shared<State>(std::move(strand))), owner_(std::move(owner)) {}
    StrandTimer(const StrandTimer&) = delete;
    StrandTimer& operator=(const StrandTimer&) = delete;
    ~StrandTimer() { cancel(); }

    // Runs tick once after `delay`, unless cancelled or restarted first.
    void once(std::chrono::nanoseconds delay, std::function<void()> tick) { arm(delay, std::nullopt, std::move(tick)); }
    // Runs tick every `interval` (the first after one interval) until cancelled or restarted.
    void every(std::chrono::nanoseconds interval, std::function<void()> tick) {
        arm(interval, interval, std::move(tick));
    }

    void cancel() {
        ++state_->generation;
        state_->running = false;
        state_->timer.cancel();
    }

    bool isRunning() const noexcept { return state_->running; }

private:
    struct State {
        explicit State(Strand strand) : timer(std::move(strand)) {}
        asio::steady_timer timer;
        std::uint64_t generation = 0;
        std::optional<std::chrono::nanoseconds> every;
        std::function<void()> tick;
        bool running = false;
    };

    void arm(std::chrono::nanoseconds first, std::optional<std::chrono::nanoseconds> every, std::function<void()> tick) {
        ++state_->generation;
        state_->every = every;
        state_->tick = std::move(tick);
        state_->running = true;
        state_->timer.expires_after(first);
        wait(state_, owner_, state_->generation);
    }

    static void wait(const std::shared_ptr<State>& state, std::weak_ptr<void> owner, std::uint64_t generation) {
        state->timer.async_wait([state, owner, generation](std::error_code error) {
            const std::shared_ptr<void> keep = owner.lock();
            if (!keep || error || generation != state->generation)
                return;
            const std::function<void()> tick = state->tick;
            if (state->every) {
                state->timer.expires_at(state->timer.expiry() + *state->every);
                wait(state, owner, generation);
            } else {
                state->running = false;
            }
            tick(); // may cancel, restart or destroy this timer
        });
    }

    std::shared_ptr<State> state_;
    std::weak_ptr<void> owner_;
};

} // namespace skarvo
