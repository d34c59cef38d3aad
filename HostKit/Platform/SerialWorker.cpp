// SerialWorker.cpp
#include "HostKit/Platform/SerialWorker.hpp"

#include <future>
#include <pthread.h>

namespace skarvo {

SerialWorker::SerialWorker(std::string name) : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_, name = std::move(name)] {
        ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
        run(state);
    });
}

SerialWorker::~SerialWorker() {
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->delayed.clear();
    }
    state_->wake.notify_all();
    if (isCurrent())
        thread_.detach(); // the thread holds the state and ends after the job that destroyed us
    else
        thread_.join();
}

bool SerialWorker::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialWorker::post(Job job) {
    {
        const std::lock_guard lock(state_->mutex);
        state_->due.push_back(std::move(job));
    }
    state_->wake.notify_all();
}

void SerialWorker::postAfter(std::chrono::steady_clock::duration delay, Job job) {
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->stopping)
            return;
        state_->delayed.emplace(std::chrono::steady_clock::now() + delay, std::move(job));
    }
    state_->wake.notify_all();
}

void SerialWorker::runAndWait(Job job) {
    if (isCurrent()) {
        job();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    post([&job, &done] {
        job();
        done.set_value();
    });
    finished.wait();
}

void SerialWorker::run(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        while (!state->delayed.empty() && state->delayed.begin()->first <= now) {
            state->due.push_back(std::move(state->delayed.begin()->second));
            state->delayed.erase(state->delayed.begin());
        }
        if (!state->due.empty()) {
            Job job = std::move(state->due.front());
            state->due.pop_front();
            lock.unlock();
            job();
            job = nullptr; // whatever it held goes before the lock is taken again
            lock.lock();
            continue;
        }
        if (state->stopping)
            return;
        if (state->delayed.empty())
            state->wake.wait(lock);
        else {
            // A copy: the wait reads the time again after it wakes, when the destructor may have
            // dropped the delayed job that held it.
            const std::chrono::steady_clock::time_point next = state->delayed.begin()->first;
            state->wake.wait_until(lock, next);
        }
    }
}

} // namespace skarvo
