// Scheduler.hpp
//
// The owner's thread, as the model uses it: work posted from any thread, and delayed work whose
// delays run on the continuous clock (CLOCK_BOOTTIME), so a sleep of the machine counts.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace skarvo {

class Scheduler {
public:
    using Work = std::function<void()>;

    // A delayed work item; cancelling it (or letting the handle go) means it never runs.
    class Task {
    public:
        virtual ~Task() = default;
        virtual void cancel() = 0;
    };

    virtual ~Scheduler() = default;

    // Runs `work` on the owner's thread, in posting order. Any thread may call.
    virtual void post(Work work) = 0;
    // Runs `work` on the owner's thread once `delay` has passed on the continuous clock. Call on
    // the owner's thread.
    virtual std::unique_ptr<Task> after(std::chrono::nanoseconds delay, Work work) = 0;
};

} // namespace skarvo
