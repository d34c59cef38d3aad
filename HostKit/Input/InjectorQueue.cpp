// InjectorQueue.cpp
#include "HostKit/Input/InjectorQueue.hpp"

#include "HostKit/Executors/WorkerThread.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace skarvo {

bool InjectorQueue::Threads::waitForAll(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait_for(lock, bound, [this] { return running_ == 0; });
}

void InjectorQueue::Threads::cutFinishing() {
    std::vector<std::shared_ptr<InjectorQueue>> queues;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& [id, weak] : finishing_)
            if (std::shared_ptr<InjectorQueue> queue = weak.lock())
                queues.push_back(std::move(queue));
    }
    for (const std::shared_ptr<InjectorQueue>& queue : queues)
        queue->cut();
}

std::shared_ptr<InjectorQueue> InjectorQueue::start(Limits limits, std::chrono::milliseconds idleAfter,
                                                    std::function<void()> onIdle, std::shared_ptr<Threads> threads,
                                                    Tidy tidy) {
    auto queue = std::make_shared<InjectorQueue>(limits, idleAfter, std::move(onIdle), std::move(tidy));
    std::set<std::uint64_t> before;
    if (threads) {
        const std::lock_guard<std::mutex> guard(threads->mutex_);
        ++threads->running_;
        queue->id_ = ++threads->nextID_;
        for (const auto& [id, weak] : threads->finishing_)
            before.insert(id);
    }
    queue->threads_ = std::move(threads);
    queue->worker_ = std::make_shared<WorkerThread>("injector");
    if (!before.empty())
        queue->worker_->post([self = queue, before] { self->awaitTurn(before); });
    return queue;
}

InjectorQueue::InjectorQueue(Limits limits, std::chrono::milliseconds idleAfter, std::function<void()> onIdle,
                             Tidy tidy)
    : limits_(limits), idleAfter_(idleAfter), onIdle_(std::move(onIdle)), tidy_(std::move(tidy)) {}

// Each job holds the queue until it has run, so the queue goes on the worker once finished, and
// its worker ends by itself there; only a queue never finished waits here for its worker.
InjectorQueue::~InjectorQueue() = default;

bool InjectorQueue::hasRoomFor(std::size_t weight) {
    const std::lock_guard<std::mutex> guard(mutex_);
    return takes(weight, Admission::bounded);
}

bool InjectorQueue::takes(std::size_t weight, Admission admission) const {
    if (finished_ || !worker_)
        return false;
    return admission == Admission::always || work_.empty() ||
           (work_.size() < limits_.items && weight_ + weight <= limits_.weight);
}

bool InjectorQueue::post(std::function<void()> work, std::size_t weight, Admission admission) {
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (!takes(weight, admission))
            return false;
        work_.push_back(Item{std::move(work), weight});
        weight_ += weight;
    }
    worker_->post([self = shared_from_this()] { self->runFront(); });
    return true;
}

void InjectorQueue::finish(std::function<void()> last, Finish how) {
    bool first = false;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (!worker_)
            return;
        if (finished_) {
            if (how == Finish::afterQueued)
                return;
        } else {
            finished_ = true;
            last_ = std::move(last);
            first = true;
            if (threads_) {
                const std::lock_guard<std::mutex> threadsGuard(threads_->mutex_);
                threads_->finishing_.emplace(id_, weak_from_this());
            }
        }
    }
    if (first) {
        // The job that runs the last work, after the jobs of the work queued before it.
        worker_->post([self = shared_from_this()] { self->runFront(); });
    }
    if (how == Finish::cut)
        cut();
}

void InjectorQueue::cut() {
    std::deque<Item> dropped;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        stopping_->store(true);
        dropped.swap(work_);
        weight_ = 0;
    }
    if (threads_) {
        // A queue waiting for its turn wakes and sees that it is cut.
        { const std::lock_guard<std::mutex> guard(threads_->mutex_); }
        threads_->ended_.notify_all();
    }
    // What the dropped work held goes here, outside the lock.
}

std::function<bool()> InjectorQueue::stopping() const {
    return [flag = stopping_] { return flag->load(); };
}

void InjectorQueue::awaitTurn(const std::set<std::uint64_t>& before) {
    std::unique_lock<std::mutex> lock(threads_->mutex_);
    threads_->ended_.wait(lock, [&] {
        return stopping_->load() || std::none_of(before.begin(), before.end(), [&](std::uint64_t id) {
                   return threads_->finishing_.count(id) != 0;
               });
    });
}

void InjectorQueue::runFront() {
    Item item;
    bool last = false;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (!work_.empty()) {
            item = std::move(work_.front());
            work_.pop_front();
            weight_ -= item.weight;
        } else if (finished_ && !lastRan_) {
            last = lastRan_ = true;
            item.work = std::move(last_);
        } else {
            return; // its item was dropped, and the last work has run or comes later
        }
    }
    const std::uint64_t ran = ++ran_;
    if (item.work)
        item.work();
    item.work = nullptr; // what the work held goes here, outside the lock
    if (last) {
        worker_->stop(); // from its own thread: the jobs already posted run, and the thread ends
        ended();
        return;
    }
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (!work_.empty() || finished_)
            return;
    }
    worker_->postAfter(idleAfter_, [weak = weak_from_this(), ran] {
        if (const std::shared_ptr<InjectorQueue> self = weak.lock())
            self->quiet(ran, true);
    });
}

void InjectorQueue::ended() {
    if (!threads_)
        return;
    {
        const std::lock_guard<std::mutex> guard(threads_->mutex_);
        --threads_->running_;
        threads_->finishing_.erase(id_);
    }
    threads_->ended_.notify_all();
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
