// StrandTimer.hpp
//
// A one-shot or repeating timer on a session's strand. The tick runs only while the owner
// (the session) still exists and the timer has not been cancelled or restarted since it was
// armed: asio may already have queued a completion with success when cancel() runs, so a
// generation number, not the error code alone, decides whether a tick is still wanted.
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

    StrandTimer(Strand strand, std::weak_ptr<void> owner) : timer_(std::move(strand)), owner_(std::move(owner)) {}

    // Runs tick after `first`, then every `every` when given, until cancel() or a new start().
    void start(std::chrono::nanoseconds first, std::optional<std::chrono::nanoseconds> every,
               std::function<void()> tick) {
        ++generation_;
        every_ = every;
        tick_ = std::move(tick);
        running_ = true;
        timer_.expires_after(first);
        wait(generation_);
    }

    void cancel() {
        ++generation_;
        running_ = false;
        timer_.cancel();
    }

    bool isRunning() const noexcept { return running_; }

private:
    void wait(std::uint64_t generation) {
        timer_.async_wait([this, owner = owner_, generation](std::error_code error) {
            const std::shared_ptr<void> keep = owner.lock();
            if (!keep || error || generation != generation_)
                return;
            const std::function<void()> tick = tick_;
            if (every_) {
                timer_.expires_at(timer_.expiry() + *every_);
                wait(generation);
            } else {
                running_ = false;
            }
            tick(); // may cancel or restart this timer
        });
    }

    asio::steady_timer timer_;
    std::weak_ptr<void> owner_;
    std::uint64_t generation_ = 0;
    std::optional<std::chrono::nanoseconds> every_;
    std::function<void()> tick_;
    bool running_ = false;
};

} // namespace skarvo
