// OwnedTimer.hpp
//
// A one-shot or repeating timer on any executor (a session's strand, the server's main context, a
// worker thread). The tick runs only while the owner still exists, if it was given one, and the
// timer has not been cancelled, restarted or destroyed since it was armed: asio may already have
// queued a completion with success when cancel() runs, so a generation number, not the error
// code alone, decides whether a tick is still wanted. The generation lives in a block the pending
// wait shares, so a timer destroyed with the part that owned it never ticks and is never touched
// again; a tick may therefore use, re-arm or destroy the object that owns the timer.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace skarvo {

// Used only on its executor (which must therefore be serial: a strand or a single thread).
class OwnedTimer {
public:
    // Ticks while the timer exists.
    explicit OwnedTimer(asio::any_io_executor executor) : state_(std::make_shared<State>(std::move(executor))) {}
    // Ticks while the timer and `owner` exist.
    OwnedTimer(asio::any_io_executor executor, std::weak_ptr<void> owner)
        : state_(std::make_shared<State>(std::move(executor))), owner_(std::move(owner)) {}
    OwnedTimer(const OwnedTimer&) = delete;
    OwnedTimer& operator=(const OwnedTimer&) = delete;
    ~OwnedTimer() { cancel(); }

    // Runs tick once after `delay`, unless cancelled or restarted first.
    void once(std::chrono::nanoseconds delay, std::function<void()> tick) { arm(delay, std::nullopt, std::move(tick)); }
    // Runs tick every `interval` (the first after one interval) until cancelled or restarted.
    void every(std::chrono::nanoseconds interval, std::function<void()> tick) {
        arm(interval, interval, std::move(tick));
    }

    void cancel() {
        ++state_->generation;
        state_->running = false;
        state_->tick = nullptr; // what the tick holds goes with the wait
        state_->timer.cancel();
    }

    bool isRunning() const noexcept { return state_->running; }

private:
    struct State {
        explicit State(asio::any_io_executor executor) : timer(std::move(executor)) {}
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

    static void wait(const std::shared_ptr<State>& state, std::optional<std::weak_ptr<void>> owner,
                     std::uint64_t generation) {
        state->timer.async_wait([state, owner, generation](std::error_code error) {
            std::shared_ptr<void> keep;
            if (owner) {
                keep = owner->lock();
                if (!keep)
                    return;
            }
            if (error || generation != state->generation)
                return;
            const std::function<void()> tick = state->tick;
            if (state->every) {
                state->timer.expires_at(state->timer.expiry() + *state->every);
                wait(state, owner, generation);
            } else {
                state->running = false;
                ++state->generation; // the wait is over: a later cancel() has nothing to stop
            }
            tick(); // may cancel, restart or destroy this timer
        });
    }

    std::shared_ptr<State> state_;
    std::optional<std::weak_ptr<void>> owner_;
};

} // namespace skarvo
