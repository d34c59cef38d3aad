// InjectorQueue.cpp
#include "HostKit/Input/InjectorQueue.hpp"

#include <thread>
#include <utility>

namespace skarvo {

bool InjectorQueue::Threads::waitForAll(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait_for(lock, bound, [this] { return running_ == 0; });
}

std::shared_ptr<InjectorQueue> InjectorQueue::start(Limits limits, std::chrono::milliseconds idleAfter,
                                                    std::function<void()> onIdle, std::shared_ptr<Threads> threads,
                                                    Tidy tidy) {
    auto queue = std::make_shared<InjectorQueue>(limits, idleAfter, std::move(onIdle), std::move(tidy));
    if (threads) {
        const std::lock_guard<std::mutex> guard(threads->mutex_);
        ++threads->running_;
    }
    // The thread keeps the queue alive until it has run the last work; it is never joined, since
    // joining would make the owner wait on its strand for the desktop.
    std::thread([queue, threads]() mutable {
        queue->run();
        queue.reset(); // what the last work left goes before the thread counts as ended
        if (threads) {
            {
                const std::lock_guard<std::mutex> guard(threads->mutex_);
                --threads->running_;
            }
            threads->ended_.notify_all();
        }
    }).detach();
    return queue;
}

InjectorQueue::InjectorQueue(Limits limits, std::chrono::milliseconds idleAfter, std::function<void()> onIdle,
                             Tidy tidy)
    : limits_(limits), idleAfter_(idleAfter), onIdle_(std::move(onIdle)), tidy_(std::move(tidy)) {}

bool InjectorQueue::post(std::function<void()> work, std::size_t weight, Admission admission) {
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (finished_)
            return false;
        if (admission == Admission::bounded && !work_.empty() &&
            (work_.size() >= limits_.items || weight_ + weight > limits_.weight))
            return false;
        work_.push_back(Item{std::move(work), weight});
        weight_ += weight;
    }
    ready_.notify_one();
    return true;
}

void InjectorQueue::finish(std::function<void()> last) {
    std::deque<Item> dropped;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (finished_)
            return;
        finished_ = true;
        stopping_->store(true);
        dropped.swap(work_);
        weight_ = 0;
        work_.push_back(Item{std::move(last), 0});
    }
    ready_.notify_one();
    // What the dropped work held goes here, outside the lock.
}

std::function<bool()> InjectorQueue::stopping() const {
    return [flag = stopping_] { return flag->load(); };
}

void InjectorQueue::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto hasWork = [this] { return !work_.empty(); };
    for (;;) {
        if (!work_.empty()) {
            Item item = std::move(work_.front());
            work_.pop_front();
            weight_ -= item.weight;
            idleDue_ = true;
            tidyDue_ = static_cast<bool>(tidy_.run);
            lock.unlock();
            if (item.work)
                item.work();
            item.work = nullptr; // what the work held goes here, outside the lock
            lock.lock();
            continue;
        }
        if (finished_)
            return;
        if (!idleDue_ && tidyDue_) {
            if (ready_.wait_for(lock, tidy_.every, [&] { return hasWork() || finished_; }))
                continue;
            lock.unlock();
            const bool again = tidy_.run();
            lock.lock();
            tidyDue_ = again;
            continue;
        }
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
