// StrandTimerTests.cpp
//
// The session's timer: once and every, and no tick after a cancel, a restart, the owner's end or
// the timer's own destruction (a stream's timers go with the stream while the session lives).
#include "HostKit/Executors/OwnedTimer.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

// Drives OwnedTimer with real steady-clock delays on an io_context that runs on the test thread,
// so tick callbacks can change plain local counters without locks. Each test arms its timers, then
// turns the loop through runUntil until those counters satisfy a condition. To show that a tick
// does not come, a test calls runPast, which outlasts the delay in question.
class StrandTimerTest : public ::testing::Test {
protected:
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Handlers run only inside this slice, so done() reads the counters while no tick is
            // running.
            io.run_for(1ms);
            if (io.stopped())
                io.restart();
        }
        return true;
    }
    // Runs until a timer armed now for `delay` ticks: whatever fell due before it has run.
    void runPast(std::chrono::milliseconds delay) {
        // Being local, the marker goes when this returns, so after a timeout no late tick can
        // write to the dead `ticked`.
        OwnedTimer marker(strand, owner);
        bool ticked = false;
        marker.once(delay, [&] { ticked = true; });
        // A fatal failure here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(runUntil([&] { return ticked; }));
    }

    asio::io_context io;
    // Keeps run_for waiting out its slice when no timer is pending.
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    asio::strand<asio::io_context::executor_type> strand = asio::make_strand(io);
    std::shared_ptr<int> owner = std::make_shared<int>(0);
};

TEST_F(StrandTimerTest, OnceTicksOnceAndEveryKeepsTicking) {
    OwnedTimer single(strand, owner);
    OwnedTimer repeating(strand, owner);
    int singleTicks = 0;
    int repeatingTicks = 0;
    single.once(5ms, [&] { ++singleTicks; });
    repeating.every(5ms, [&] { ++repeatingTicks; });
    EXPECT_TRUE(single.isRunning());
    ASSERT_TRUE(runUntil([&] { return repeatingTicks >= 3; }));
    EXPECT_EQ(singleTicks, 1);
    EXPECT_FALSE(single.isRunning());
    EXPECT_GE(repeatingTicks, 3);
    EXPECT_TRUE(repeating.isRunning());
}

TEST_F(StrandTimerTest, NoTickAfterCancelRestartOwnerEndOrDestruction) {
    int cancelledTicks = 0;
    int firstArming = 0;
    int secondArming = 0;
    int orphanTicks = 0;
    int destroyedTicks = 0;

    OwnedTimer cancelled(strand, owner);
    cancelled.every(5ms, [&] { ++cancelledTicks; });
    // The loop has not run since the arming, so even the first tick must be missing.
    cancelled.cancel();

    OwnedTimer restarted(strand, owner);
    restarted.once(5ms, [&] { ++firstArming; });
    // The wait below needs this 10 ms tick, by which time the replaced 5 ms one would have shown.
    restarted.once(10ms, [&] { ++secondArming; });

    auto shortLived = std::make_shared<int>(0);
    OwnedTimer orphan(strand, shortLived);
    orphan.every(5ms, [&] { ++orphanTicks; });
    // Only the owner goes; the timer object itself stays alive and armed.
    shortLived.reset();

    auto destroyed = std::make_unique<OwnedTimer>(strand, owner);
    destroyed->every(1ms, [&] { ++destroyedTicks; });
    ASSERT_TRUE(runUntil([&] { return destroyedTicks > 0 && secondArming > 0; })); // it ticks while it lives
    const int ticksWhileAlive = destroyedTicks;
    destroyed.reset();
    // 20 ms outlasts the 1, 5 and 10 ms delays armed above.
    runPast(20ms);

    EXPECT_EQ(cancelledTicks, 0);
    EXPECT_EQ(firstArming, 0);
    EXPECT_EQ(secondArming, 1);
    EXPECT_EQ(orphanTicks, 0);
    EXPECT_GT(ticksWhileAlive, 0);
    EXPECT_EQ(destroyedTicks, ticksWhileAlive);
}

TEST_F(StrandTimerTest, ATickMayDestroyItsOwnTimer) {
    auto timer = std::make_unique<OwnedTimer>(strand, owner);
    int ticks = 0;
    timer->every(1ms, [&] {
        ++ticks;
        // Destroys the timer from inside its own callback, so nothing may follow that needs it.
        timer.reset();
    });
    ASSERT_TRUE(runUntil([&] { return ticks > 0; }));
    runPast(5ms);
    EXPECT_EQ(ticks, 1);
}

} // namespace
} // namespace skarvo
