// ExecutorToolkitTests.cpp
//
// The engine's executor tools: a serial queue runs its jobs one at a time in order on a pool of
// several threads; an owned timer on a worker thread ticks only while its owner lives; stopping a
// worker drops its delayed jobs and ends its timers' waits; a whileAlive callback that arrives for
// an owner that has gone does nothing.
#include "HostKit/Executors/OwnedTimer.hpp"
#include "HostKit/Executors/SerialQueue.hpp"
#include "HostKit/Executors/WhileAlive.hpp"
#include "HostKit/Executors/WorkerThread.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueue, JobsRunOneAtATimeInOrderOnAPoolOfThreads) {
    asio::thread_pool pool(4);
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::promise<void> last;
    {
        SerialQueue queue(pool.get_executor());
        for (int job = 0; job < 500; ++job)
            queue.post([&, job] {
                if (++running > 1)
                    overlapped = true;
                EXPECT_TRUE(queue.isCurrent());
                order.push_back(job); // unguarded on purpose: the queue is the only guard
                --running;
                if (job == 499)
                    last.set_value();
            });
        EXPECT_FALSE(queue.isCurrent());
        last.get_future().wait();
    }
    pool.join();
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 500u);
    for (int job = 0; job < 500; ++job)
        EXPECT_EQ(order[static_cast<std::size_t>(job)], job);
}

TEST(OwnedTimer, OnAWorkerItTicksWhileItsOwnerLivesAndNeverAfter) {
    WorkerThread worker("test.timer");
    auto owner = std::make_shared<int>(0);
    std::atomic<int> ticks{0};
    std::promise<void> ticked;
    std::unique_ptr<OwnedTimer> timer;
    worker.runAndWait([&] {
        timer = std::make_unique<OwnedTimer>(worker.executor(), owner);
        timer->every(1ms, [&] {
            if (++ticks == 3)
                ticked.set_value();
        });
    });
    ticked.get_future().wait();
    worker.runAndWait([&] { owner.reset(); }); // the owner goes between two ticks
    const int atRelease = ticks;
    // A one-shot timer armed after the owner went fires on the same worker later than the
    // repeating one would have: when it has run, the repeating one had its chances.
    std::promise<void> later;
    OwnedTimer* witness = nullptr;
    worker.runAndWait([&] {
        witness = new OwnedTimer(worker.executor());
        witness->once(20ms, [&] { later.set_value(); });
    });
    later.get_future().wait();
    EXPECT_EQ(ticks, atRelease) << "no tick once the owner has gone";
    worker.runAndWait([&] {
        timer.reset();
        delete witness;
    });
}

TEST(WorkerThread, StoppingDropsDelayedJobsAndEndsTimerWaits) {
    std::atomic<bool> delayedRan{false};
    std::atomic<bool> timerTicked{false};
    std::atomic<int> due{0};
    auto worker = std::make_unique<WorkerThread>("test.stop");
    std::unique_ptr<OwnedTimer> timer;
    worker->runAndWait([&] {
        timer = std::make_unique<OwnedTimer>(worker->executor());
        timer->once(1h, [&] { timerTicked = true; });
    });
    worker->postAfter(1h, [&] { delayedRan = true; });
    worker->post([&] { ++due; });
    worker->post([&, raw = worker.get()] { raw->post([&] { ++due; }); }); // posted while stopping
    worker->stop(); // returns although an hour-long job and timer were pending
    timer.reset();  // the worker's thread has ended: the timer may go from here
    EXPECT_EQ(due, 2);
    EXPECT_FALSE(delayedRan);
    EXPECT_FALSE(timerTicked);
    worker->post([&] { ++due; }); // after stop: never runs
    worker.reset();
    EXPECT_EQ(due, 2);
}

TEST(WhileAlive, WorkForAnOwnerThatHasGoneDoesNothing) {
    WorkerThread worker("test.alive");
    auto owner = std::make_shared<int>(7);
    std::atomic<int> ran{0};
    auto callback = whileAlive(owner, worker.executor(), Arrival::fromElsewhere, [&](int value) { ran += value; });
    callback(1);
    worker.runAndWait([] {});
    owner.reset();
    callback(10);
    worker.runAndWait([] {});
    EXPECT_EQ(ran, 1);
}

} // namespace
} // namespace skarvo
