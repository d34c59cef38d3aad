// ContinuousScheduler.hpp
//
// The owner's thread of a real application: posted work goes through the owner's own queue
// (for Qt, a queued call on the GUI thread), and delayed work waits on a timerfd of
// CLOCK_BOOTTIME on a thread of its own, so time the machine spends asleep counts, and is then
// posted the same way. Cancelling is checked on the owner's thread just before the work would
// run, so a cancelled task never runs.
#pragma once

#include "Skarvo/Model/Scheduler.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace skarvo {

class ContinuousScheduler final : public Scheduler {
public:
    using PostToOwner = std::function<void(Work work)>;

    // Throws PlatformError when the timer or its wake-up cannot be made.
    explicit ContinuousScheduler(PostToOwner post);
    // Joins the timer thread; delayed work not yet due is dropped.
    ~ContinuousScheduler() override;

    ContinuousScheduler(const ContinuousScheduler&) = delete;
    ContinuousScheduler& operator=(const ContinuousScheduler&) = delete;

    void post(Work work) override;
    std::unique_ptr<Task> after(std::chrono::nanoseconds delay, Work work) override;

private:
    struct Entry {
        Work work;
        std::atomic<bool> cancelled{false};
    };
    class Handle;

    void run();
    void wake();

    PostToOwner post_;
    int timer_ = -1;
    int wakeup_ = -1;
    std::mutex mutex_;
    std::multimap<std::chrono::nanoseconds, std::shared_ptr<Entry>> due_; // by CLOCK_BOOTTIME time
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace skarvo
