// MainTimer.hpp
//
// The one way the server waits: a one-shot timer on its main executor. Every delayed action of
// the server (a listener restart, a reachability check or refresh, the pairing window's expiry)
// owns one of these, so cancelling, re-arming or destroying the owner is all it takes to stop a
// tick; nobody keeps generation counters beside the timers. The server gets its timers from a
// factory in HostServerPlatform, so tests can put in timers they advance by hand.
#pragma once

#include <asio/any_io_executor.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace skarvo {

// Used only on the main executor.
class MainTimer {
public:
    virtual ~MainTimer() = default;

    // Runs `tick` once, `delay` from now, replacing any wait not yet finished.
    virtual void start(std::chrono::nanoseconds delay, std::function<void()> tick) = 0;
    // Drops the wait; its tick never runs. Destroying the timer does the same.
    virtual void cancel() = 0;
};

using MainTimerFactory = std::function<std::unique_ptr<MainTimer>()>;

// Timers on `mainExecutor` driven by the steady clock. A completion that asio had already queued
// when the timer was cancelled, re-armed or destroyed runs nothing.
std::unique_ptr<MainTimer> makeSteadyMainTimer(asio::any_io_executor mainExecutor);

} // namespace skarvo
