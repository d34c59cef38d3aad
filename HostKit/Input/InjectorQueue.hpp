// InjectorQueue.hpp
//
// One input injector's serial queue, on a thread of its own. Injecting waits on the X server
// (round trips, the wait for a window to take the keyboard, the pause that lets clients see a
// keymap change), so it never runs on a session's strand: the session posts here and goes on,
// and the work runs in the order it was posted. Once the queue has stood empty for `idleAfter`
// after some work, `onIdle` runs once (the injector gives back what a burst of typing borrowed).
//
// Nobody ever waits for the thread: finish() lets it run what is queued and then end by itself,
// so the owner can let go of the queue on a strand while a long text is still being typed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace skarvo {

class InjectorQueue : public std::enable_shared_from_this<InjectorQueue> {
public:
    // Starts the thread.
    static std::shared_ptr<InjectorQueue> start(std::chrono::milliseconds idleAfter, std::function<void()> onIdle);

    InjectorQueue(std::chrono::milliseconds idleAfter, std::function<void()> onIdle);

    // Runs `work` after everything posted before it. Does nothing once finished.
    void post(std::function<void()> work);
    // Posts `last` as the final work; the thread ends once it has run.
    void finish(std::function<void()> last);

private:
    void run();

    const std::chrono::milliseconds idleAfter_;
    const std::function<void()> onIdle_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> work_;
    bool finished_ = false;
    bool idleDue_ = false; // work ran since the last idle call
};

} // namespace skarvo
