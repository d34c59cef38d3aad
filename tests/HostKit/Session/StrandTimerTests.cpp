// StrandTimerTests.cpp
//
// The session's timer: once and every, and no tick after a cancel, a restart, the owner's end or
// the timer's own destruction (a stream's timers go with the stream while the session lives).
#include "HostKit/Session/StrandTimer.hpp"

#include <asio/executor_work_guard.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

class StrandTimerTest : public ::testing::Test {
protected:
    void run(std::chrono::milliseconds duration) {
        io.run_for(duration);
        if (io.stopped())
            io.restart();
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    StrandTimer::Strand strand = asio::make_strand(io);
    std::shared_ptr<int> owner = std::make_shared<int>(0);
};

TEST_F(StrandTimerTest, OnceTicksOnceAndEveryKeepsTicking) {
    StrandTimer single(strand, owner);
    StrandTimer repeating(strand, owner);
    int singleTicks = 0;
    int repeatingTicks = 0;
    single.once(5ms, [&] { ++singleTicks; });
    repeating.every(5ms, [&] { ++repeatingTicks; });
    EXPECT_TRUE(single.isRunning());
    run(100ms);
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

    StrandTimer cancelled(strand, owner);
    cancelled.every(5ms, [&] { ++cancelledTicks; });
    cancelled.cancel();

    StrandTimer restarted(strand, owner);
    restarted.once(5ms, [&] { ++firstArming; });
    restarted.once(10ms, [&] { ++secondArming; });

    auto shortLived = std::make_shared<int>(0);
    StrandTimer orphan(strand, shortLived);
    orphan.every(5ms, [&] { ++orphanTicks; });
    shortLived.reset();

    auto destroyed = std::make_unique<StrandTimer>(strand, owner);
    destroyed->every(1ms, [&] { ++destroyedTicks; });
    run(20ms); // it ticks while it lives
    const int ticksWhileAlive = destroyedTicks;
    destroyed.reset();
    run(50ms);

    EXPECT_EQ(cancelledTicks, 0);
    EXPECT_EQ(firstArming, 0);
    EXPECT_EQ(secondArming, 1);
    EXPECT_EQ(orphanTicks, 0);
    EXPECT_GT(ticksWhileAlive, 0);
    EXPECT_EQ(destroyedTicks, ticksWhileAlive);
}

TEST_F(StrandTimerTest, ATickMayDestroyItsOwnTimer) {
    auto timer = std::make_unique<StrandTimer>(strand, owner);
    int ticks = 0;
    timer->every(1ms, [&] {
        ++ticks;
        timer.reset();
    });
    run(30ms);
    EXPECT_EQ(ticks, 1);
}

} // namespace
} // namespace skarvo
