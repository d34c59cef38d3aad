// InjectorQueue.hpp
//
// One input injector's serial queue, on a WorkerThread of its own. Injecting waits on the X
// server (round trips, the wait for a window to take the keyboard, the wait for a window to read
// the keys typed before a keymap change), so it never runs on a session's strand: the session
// posts here and goes on, and the work runs in the order it was posted. Once the queue has stood empty
// for `idleAfter` after some work, `onIdle` runs once (the injector gives back what a burst of
// typing borrowed). While the queue stands empty, `tidy` (when given) runs every `every` for as
// long as it answers true, and again after the next work (the injector reads what the desktop
// sent about the changes it watches, so that it does not pile up there).
//
// The queue is bounded: bounded work past `limits` (a number of items, or their weight, the
// bytes of text they carry) is refused, so that a phone sending faster than the desktop takes it
// piles up neither minutes of typing nor memory. finish() ends the queue, in one of two ways: cut
// short (work not begun is dropped, the work in hand sees stopping() and cuts itself short), or
// after the work already queued (which a later cut() still cuts short); either way the last work
// runs and the thread ends by itself. Nobody joins the thread (the owner goes on a strand);
// whoever made queues can wait, bounded, for their last work through a shared Threads count.
//
// Queues sharing a Threads count take turns: a queue's work begins only once every queue that was
// finishing when it started has run its last work (or once it is cut itself), so that what an
// ended queue still delivers never interleaves with the work of the next.
//
// The items wait here rather than as the worker's jobs, so that they can be counted, weighed and
// dropped; each job runs the item at the front.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace skarvo {

class WorkerThread;

class InjectorQueue : public std::enable_shared_from_this<InjectorQueue> {
public:
    struct Limits {
        std::size_t items = 0;
        std::size_t weight = 0;
    };
    // Whether work counts against the limits, or must run whatever is queued (a release, a change
    // of window: losing it would leave a key down or type into the wrong window).
    enum class Admission { bounded, always };

    struct Tidy {
        std::chrono::milliseconds every;
        std::function<bool()> run; // none: no tidying
    };

    // How finish() treats the work already queued.
    enum class Finish { cut, afterQueued };

    // The queues whose last work has not run yet.
    class Threads {
    public:
        // Whether every thread counted has ended, waiting at most `bound`.
        bool waitForAll(std::chrono::milliseconds bound);
        // Cuts short every queue that was finished after its queued work and is still running it.
        void cutFinishing();

    private:
        friend class InjectorQueue;
        std::mutex mutex_;
        std::condition_variable ended_;
        std::size_t running_ = 0;
        std::uint64_t nextID_ = 0;
        // The finished queues whose last work has not run yet, by ID.
        std::map<std::uint64_t, std::weak_ptr<InjectorQueue>> finishing_;
    };

    // Starts the thread, counted in `threads` when given until the last work has run.
    static std::shared_ptr<InjectorQueue> start(Limits limits, std::chrono::milliseconds idleAfter,
                                                std::function<void()> onIdle,
                                                std::shared_ptr<Threads> threads = nullptr, Tidy tidy = {});

    InjectorQueue(Limits limits, std::chrono::milliseconds idleAfter, std::function<void()> onIdle, Tidy tidy = {});
    ~InjectorQueue();
    InjectorQueue(const InjectorQueue&) = delete;
    InjectorQueue& operator=(const InjectorQueue&) = delete;

    // Runs `work` after everything posted before it; answers whether it was taken. Refused once
    // finished, and bounded work when the queue already holds its limit of items or weight (a
    // queue holding nothing takes any one item).
    bool post(std::function<void()> work, std::size_t weight = 0, Admission admission = Admission::bounded);
    // Whether bounded work of `weight` would be taken now: what post() would answer, without
    // making the work first.
    bool hasRoomFor(std::size_t weight);
    // Takes no more work and posts `last` as the final work, after the work queued when `how` is
    // afterQueued, else in place of it; the thread ends once it has run. Once finished, a second
    // call can only cut.
    void finish(std::function<void()> last, Finish how = Finish::cut);
    // Drops the work not begun and tells the work in hand to stop; the last work still runs.
    void cut();
    // Answers whether finish() was called, when the work in hand is to end as soon as it can.
    // Asked from any thread, also after the queue has gone.
    std::function<bool()> stopping() const;

private:
    struct Item {
        std::function<void()> work;
        std::size_t weight = 0;
    };
    // Under mutex_: whether work of `weight` admitted so would be taken.
    bool takes(std::size_t weight, Admission admission) const;
    // On the worker: runs the item at the front, and ends the worker after the last.
    void runFront();
    // On the worker, first of all: waits until the queues finishing at the start have ended.
    void awaitTurn(const std::set<std::uint64_t>& before);
    void ended();
    // On the worker, once the queue stands empty: the idle call, then the tidying.
    void quiet(std::uint64_t ran, bool idleDue);

    const Limits limits_;
    const std::chrono::milliseconds idleAfter_;
    const std::function<void()> onIdle_;
    const Tidy tidy_;
    const std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<WorkerThread> worker_;
    std::shared_ptr<Threads> threads_;
    std::mutex mutex_;
    std::deque<Item> work_;
    std::size_t weight_ = 0;  // of the items in work_
    bool finished_ = false;
    std::function<void()> last_; // set by finish(), run once work_ has run dry
    bool lastRan_ = false;
    std::uint64_t id_ = 0;       // among the queues of threads_
    std::uint64_t ran_ = 0; // items begun, on the worker: a quiet spell is one with none since
};

} // namespace skarvo
