// SerialQueue.hpp
//
// Jobs run on a shared executor (the task pool) one after another, in the order they were given:
// a session's writes to the trust's stores, which wait on the store's file lock and flushes and
// must reach the store in the order the session made them.
//
// Not an asio strand: a strand keeps a share of its context's strand service, and a session that
// is destroyed with the handlers of another context (the network's, when the engine stops) would
// then reach into a pool already gone. The queue holds nothing of the pool but its executor, so
// it may outlive the pool as long as nothing is posted after the pool is gone.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace skarvo {

class SerialQueue {
public:
    explicit SerialQueue(asio::any_io_executor executor) : state_(std::make_shared<State>(std::move(executor))) {}

    void post(std::function<void()> job) {
        const std::lock_guard<std::mutex> guard(state_->mutex);
        state_->jobs.push_back(std::move(job));
        if (state_->isRunning)
            return; // runs after the ones before it
        state_->isRunning = true;
        runNext(state_);
    }

    // True inside one of the queue's jobs.
    bool isCurrent() const noexcept { return current() == state_.get(); }

private:
    struct State {
        explicit State(asio::any_io_executor executor) : executor(std::move(executor)) {}
        asio::any_io_executor executor;
        std::mutex mutex;
        std::deque<std::function<void()>> jobs;
        bool isRunning = false;
    };

    static const State*& current() noexcept {
        thread_local const State* running = nullptr;
        return running;
    }

    // Posts the first waiting job; the next one is posted when it has run.
    static void runNext(const std::shared_ptr<State>& state) {
        asio::post(state->executor, [state] {
            std::function<void()> job;
            {
                const std::lock_guard<std::mutex> guard(state->mutex);
                job = std::move(state->jobs.front());
                state->jobs.pop_front();
            }
            const State* outer = std::exchange(current(), state.get());
            job();
            current() = outer;
            job = nullptr; // what it held goes before the next job is posted
            const std::lock_guard<std::mutex> guard(state->mutex);
            if (state->jobs.empty()) {
                state->isRunning = false;
                return;
            }
            runNext(state);
        });
    }

    std::shared_ptr<State> state_;
};

} // namespace skarvo
