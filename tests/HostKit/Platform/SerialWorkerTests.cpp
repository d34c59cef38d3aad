// SerialWorkerTests.cpp
//
// The worker runs jobs one at a time in the order posted, delayed ones once due (before them
// only what was due), waits for a job on request, runs what is due when destroyed, and may be
// destroyed by one of its own jobs.
#include "HostKit/Platform/SerialWorker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

TEST(SerialWorker, RunsJobsInOrderAndDelayedOnesOnceDue) {
    std::mutex mutex;
    std::vector<int> order;
    auto note = [&](int value) {
        const std::lock_guard lock(mutex);
        order.push_back(value);
    };
    {
        SerialWorker worker("test.worker");
        worker.postAfter(50ms, [&] { note(3); });
        worker.post([&] { note(1); });
        worker.post([&] { note(2); });
        bool ranOnTheWorker = false;
        worker.runAndWait([&] { ranOnTheWorker = worker.isCurrent(); });
        EXPECT_TRUE(ranOnTheWorker);
        EXPECT_FALSE(worker.isCurrent());
        std::promise<void> third;
        worker.postAfter(60ms, [&] { third.set_value(); });
        third.get_future().wait();
        worker.runAndWait([&] { worker.runAndWait([&] { note(4); }); }) ; // from the worker: inline
        worker.post([&] { note(5); });
    } // due jobs run before the worker ends
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(SerialWorker, MayBeDestroyedByItsOwnJobAndDropsWhatIsNotDue) {
    std::atomic<bool> delayedRan{false};
    std::promise<void> destroyed;
    auto worker = std::make_shared<SerialWorker>("test.worker");
    worker->postAfter(10s, [&] { delayedRan = true; });
    // The job holds the last reference once the test has let go: the worker ends from its own
    // thread.
    std::promise<void> released;
    worker->post([held = worker, letGo = released.get_future().share(), &destroyed]() mutable {
        letGo.wait();
        held.reset();
        destroyed.set_value();
    });
    worker.reset();
    released.set_value();
    destroyed.get_future().wait();
    EXPECT_FALSE(delayedRan);
}

} // namespace
} // namespace skarvo
