// InjectorQueue.cpp
#include "HostKit/Input/InjectorQueue.hpp"

#include <thread>
#include <utility>

namespace skarvo {

std::shared_ptr<InjectorQueue> InjectorQueue::start(std::chrono::milliseconds idleAfter,
                                                    std::function<void()> onIdle) {
    auto queue = std::make_shared<InjectorQueue>(idleAfter, std::move(onIdle));
    // The thread keeps the queue alive until it has run the last work; it is never joined, since
    // joining would make the owner wait for typing to end.
    std::thread([queue] { queue->run(); }).detach();
    return queue;
}

InjectorQueue::InjectorQueue(std::chrono::milliseconds idleAfter, std::function<void()> onIdle)
    : idleAfter_(idleAfter), onIdle_(std::move(onIdle)) {}

void InjectorQueue::post(std::function<void()> work) {
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (finished_)
            return;
        work_.push_back(std::move(work));
    }
    ready_.notify_one();
}

void InjectorQueue::finish(std::function<void()> last) {
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (finished_)
            return;
        work_.push_back(std::move(last));
        finished_ = true;
    }
    ready_.notify_one();
}

void InjectorQueue::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto hasWork = [this] { return !work_.empty(); };
    for (;;) {
        if (!work_.empty()) {
            std::function<void()> work = std::move(work_.front());
            work_.pop_front();
            idleDue_ = true;
            lock.unlock();
            work();
            work = nullptr; // what the work held goes here, outside the lock
            lock.lock();
            continue;
        }
        if (finished_)
            return;
        if (!idleDue_) {
            ready_.wait(lock, [&] { return hasWork() || finished_; });
            continue;
        }
        if (ready_.wait_for(lock, idleAfter_, [&] { return hasWork() || finished_; }))
            continue;
        idleDue_ = false;
        lock.unlock();
        if (onIdle_)
            onIdle_();
        lock.lock();
    }
}

} // namespace skarvo
