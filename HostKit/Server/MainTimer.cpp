// MainTimer.cpp
#include "HostKit/Server/MainTimer.hpp"

#include "HostKit/Executors/OwnedTimer.hpp"

namespace skarvo {
namespace {

// Adapts OwnedTimer to the MainTimer interface: start and cancel both act on the one timer held
// here, and makeSteadyMainTimer gives its caller sole ownership, so dropping the pointer destroys
// that timer too.
class SteadyMainTimer final : public MainTimer {
public:
    explicit SteadyMainTimer(asio::any_io_executor executor) : timer_(std::move(executor)) {}

    void start(std::chrono::nanoseconds delay, std::function<void()> tick) override {
        timer_.once(delay, std::move(tick));
    }

    void cancel() override { timer_.cancel(); }

private:
    OwnedTimer timer_;
};

} // namespace

std::unique_ptr<MainTimer> makeSteadyMainTimer(asio::any_io_executor mainExecutor) {
    return std::make_unique<SteadyMainTimer>(std::move(mainExecutor));
}

} // namespace skarvo
