// MainTimer.cpp
#include "HostKit/Server/MainTimer.hpp"

#include <asio/steady_timer.hpp>

#include <cstdint>

namespace skarvo {
namespace {

class SteadyMainTimer final : public MainTimer {
public:
    explicit SteadyMainTimer(asio::any_io_executor executor) : timer_(std::move(executor)) {}

    ~SteadyMainTimer() override { timer_.cancel(); }

    void start(std::chrono::nanoseconds delay, std::function<void()> tick) override {
        // A wait is current while the shared counter still holds the value it was armed with;
        // once the timer is gone the counter is gone too.
        const std::uint64_t armed = ++*armed_;
        timer_.expires_after(delay);
        timer_.async_wait([weakArmed = std::weak_ptr<std::uint64_t>(armed_), armed,
                           tick = std::move(tick)](std::error_code error) {
            const std::shared_ptr<std::uint64_t> current = weakArmed.lock();
            if (error || !current || *current != armed)
                return;
            ++*current; // the wait is over: a later cancel() has nothing to stop
            tick();     // may re-arm, cancel or destroy this timer
        });
    }

    void cancel() override {
        ++*armed_;
        timer_.cancel();
    }

private:
    asio::steady_timer timer_;
    std::shared_ptr<std::uint64_t> armed_ = std::make_shared<std::uint64_t>(0);
};

} // namespace

std::unique_ptr<MainTimer> makeSteadyMainTimer(asio::any_io_executor mainExecutor) {
    return std::make_unique<SteadyMainTimer>(std::move(mainExecutor));
}

} // namespace skarvo
