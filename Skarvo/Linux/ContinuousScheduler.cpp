// ContinuousScheduler.cpp
#include "Skarvo/Linux/ContinuousScheduler.hpp"

#include "HostKit/Platform/PlatformError.hpp"
#include "StreamCore/Common/WallClock.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace skarvo {

namespace {

// Keeps delayed work in a map ordered by boot-clock time, which a single thread watches by polling
// a timer and a wake-up descriptor. Due entries are passed to the owner's post function and run
// from there. The mutex guards the map and the stop flag, while cancellation is an atomic flag
// shared by the caller's handle and the entry.
std::chrono::nanoseconds bootTime() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return nanosOf(now);
}

} // namespace

// The caller's hold on a delayed task. Destroying it cancels the task, so it must be kept for as
// long as the work is wanted.
class ContinuousScheduler::Handle final : public Task {
public:
    explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~Handle() override { cancel(); }
    void cancel() override { entry_->cancelled = true; }

private:
    std::shared_ptr<Entry> entry_;
};

ContinuousScheduler::ContinuousScheduler(PostToOwner post) : post_(std::move(post)) {
    timer_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timer_ < 0)
        throw PlatformError::systemCall("timerfd_create(CLOCK_BOOTTIME)", errno);
    wakeup_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeup_ < 0) {
        // Saved first, because close may overwrite errno.
        const int code = errno;
        ::close(timer_);
        throw PlatformError::systemCall("eventfd", code);
    }
    // Started last, when both descriptors the thread polls exist.
    thread_ = std::thread([this] { run(); });
}

ContinuousScheduler::~ContinuousScheduler() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Without this the thread could stay in poll and the join would wait for the next timer, or
    // forever if none is armed.
    wake();
    thread_.join();
    ::close(timer_);
    ::close(wakeup_);
}

void ContinuousScheduler::post(Work work) { post_(std::move(work)); }

std::unique_ptr<Scheduler::Task> ContinuousScheduler::after(std::chrono::nanoseconds delay, Work work) {
    auto entry = std::make_shared<Entry>();
    entry->work = std::move(work);
    {
        const std::lock_guard lock(mutex_);
        // A negative delay counts as zero, and the multimap lets several entries share one due
        // time.
        due_.emplace(bootTime() + std::max(delay, std::chrono::nanoseconds::zero()), entry);
    }
    // The new entry may be due before the one the timer is armed for, so the thread must look
    // again.
    wake();
    return std::make_unique<Handle>(entry);
}

void ContinuousScheduler::wake() {
    const std::uint64_t one = 1;
    (void)::write(wakeup_, &one, sizeof one);
}

void ContinuousScheduler::run() {
    for (;;) {
        std::vector<std::shared_ptr<Entry>> ready;
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            const std::chrono::nanoseconds now = bootTime();
            // With entries at 10 s and 12 s and the clock at 11 s, the first is taken out and the
            // timer is then armed for 12 s.
            while (!due_.empty() && due_.begin()->first <= now) {
                if (!due_.begin()->second->cancelled)
                    ready.push_back(due_.begin()->second);
                due_.erase(due_.begin());
            }
            // Arm the timer for the earliest entry left (absolute, on the same clock); disarm when none.
            itimerspec next{};
            if (!due_.empty())
                next.it_value = timespecOf(due_.begin()->first);
            ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &next, nullptr);
        }
        // The lock is released by now, so a post function that runs work at once can call after()
        // without deadlock.
        for (const std::shared_ptr<Entry>& entry : ready)
            post_([entry] {
                // Checked here, on the owner's thread, where cancel() is called too.
                if (entry->cancelled.exchange(true))
                    return;
                // Moved out so that what the work captured is released after it runs, even if the
                // handle lives on.
                Work work = std::move(entry->work);
                work();
            });
        pollfd waits[2] = {{timer_, POLLIN, 0}, {wakeup_, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        // Both descriptors stay readable until read, and poll would return at once again. They are
        // non-blocking, so reading the one that did not fire returns immediately.
        std::uint64_t drained = 0;
        (void)::read(timer_, &drained, sizeof drained);
        (void)::read(wakeup_, &drained, sizeof drained);
    }
}

} // namespace skarvo
