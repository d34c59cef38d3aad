// InjectorQueue.cpp
#include "HostKit/Input/InjectorQueue.hpp"

#include "HostKit/Executors/WorkerThread.hpp"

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
    queue->threads_ = std::move(threads);
    queue->worker_ = std::make_shared<WorkerThread>("injector");
    return queue;
}

InjectorQueue::InjectorQueue(Limits limits, std::chrono::milliseconds idleAfter, std::function<void()> onIdle,
                             Tidy tidy)
    : limits_(limits), idleAfter_(idleAfter), onIdle_(std::move(onIdle)), tidy_(std::move(tidy)) {}

// Each job holds the queue until it has run, so the queue goes on the worker once finished, and
// its worker ends by itself there; only a queue never finished waits here for its worker.
InjectorQueue::~InjectorQueue() = default;

bool InjectorQueue::post(std::function<void()> work, std::size_t weight, Admission admission) {
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (finished_ || !worker_)
            return false;
        if (admission == Admission::bounded && !work_.empty() &&
            (work_.size() >= limits_.items || weight_ + weight > limits_.weight))
            return false;
        work_.push_back(Item{std::move(work), weight});
        weight_ += weight;
    }
    worker_->post([self = shared_from_this()] { self->runFront(); });
    return true;
}

void InjectorQueue::finish(std::function<void()> last) {
    std::deque<Item> dropped;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (finished_ || !worker_)
            return;
        finished_ = true;
        stopping_->store(true);
        dropped.swap(work_);
        weight_ = 0;
        work_.push_back(Item{std::move(last), 0});
    }
    worker_->post([self = shared_from_this()] { self->runFront(); });
    // What the dropped work held goes here, outside the lock.
}

std::function<bool()> InjectorQueue::stopping() const {
    return [flag = stopping_] { return flag->load(); };
}

void InjectorQueue::runFront() {
    Item item;
    bool last = false;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (work_.empty())
            return; // its item was dropped, or an earlier job ran it
        item = std::move(work_.front());
        work_.pop_front();
        weight_ -= item.weight;
        last = finished_ && work_.empty();
    }
    const std::uint64_t ran = ++ran_;
    if (item.work)
        item.work();
    item.work = nullptr; // what the work held goes here, outside the lock
    if (last) {
        worker_->stop(); // from its own thread: the jobs already posted run, and the thread ends
        if (threads_) {
            {
                const std::lock_guard<std::mutex> guard(threads_->mutex_);
                --threads_->running_;
            }
            threads_->ended_.notify_all();
        }
        return;
    }
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (!work_.empty())
            return;
    }
    worker_->postAfter(idleAfter_, [weak = weak_from_this(), ran] {
        if (const std::shared_ptr<InjectorQueue> self = weak.lock())
            self->quiet(ran, true);
    });
}

void InjectorQueue::quiet(std::uint64_t ran, bool idleDue) {
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (ran != ran_ || !work_.empty() || finished_)
            return; // work came meanwhile: its own quiet spell follows it
    }
    if (idleDue) {
        if (onIdle_)
            onIdle_();
    } else if (!tidy_.run()) {
        return; // nothing left to tidy until the next work
    }
    if (!tidy_.run)
        return;
    worker_->postAfter(tidy_.every, [weak = weak_from_this(), ran] {
        if (const std::shared_ptr<InjectorQueue> self = weak.lock())
            self->quiet(ran, false);
    });
}

} // namespace skarvo
