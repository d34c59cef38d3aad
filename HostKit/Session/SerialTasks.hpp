// SerialTasks.hpp
//
// Jobs run on the task pool one after another, in the order they were given: a session's writes
// to the trust's stores, which wait on the store's file lock and flushes and must reach the
// store in the order the session made them. Holds nothing of the pool but its executor, so it
// may outlive the pool as long as nothing is posted after the pool is gone.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace skarvo {

class SerialTasks {
public:
    explicit SerialTasks(asio::any_io_executor tasks) : state_(std::make_shared<State>(std::move(tasks))) {}

    void post(std::function<void()> job) {
        const std::lock_guard<std::mutex> guard(state_->mutex);
        state_->jobs.push_back(std::move(job));
        if (state_->isRunning)
            return; // runs after the ones before it
        state_->isRunning = true;
        runNext(state_);
    }

private:
    struct State {
        explicit State(asio::any_io_executor executor) : tasks(std::move(executor)) {}
        asio::any_io_executor tasks;
        std::mutex mutex;
        std::deque<std::function<void()>> jobs;
        bool isRunning = false;
    };

    // Posts the first waiting job; the next one is posted when it has run.
    static void runNext(const std::shared_ptr<State>& state) {
        asio::post(state->tasks, [state] {
            std::function<void()> job;
            {
                const std::lock_guard<std::mutex> guard(state->mutex);
                job = std::move(state->jobs.front());
                state->jobs.pop_front();
            }
            job();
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
