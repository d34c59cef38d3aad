// WorkerThread.cpp
#include "HostKit/Executors/WorkerThread.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <future>
#include <list>
#include <optional>
#include <pthread.h>

namespace skarvo {

// Everything but the context is touched only on the worker's thread.
struct WorkerThread::State {
    asio::io_context context{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{context.get_executor()};
    std::list<asio::steady_timer> delayed;
    bool stopping = false;
};

WorkerThread::WorkerThread(std::string name) : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_, name = std::move(name)] {
        ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
        state->context.run();
    });
}

WorkerThread::~WorkerThread() { stop(); }

asio::io_context::executor_type WorkerThread::executor() const { return state_->context.get_executor(); }

bool WorkerThread::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void WorkerThread::post(Job job) { asio::post(state_->context, std::move(job)); }

void WorkerThread::postAfter(std::chrono::steady_clock::duration delay, Job job) {
    // The thread holds the state while handlers run; a handler the context drops unrun must not
    // hold it, or the state would keep its own context.
    asio::post(state_->context, [state = state_.get(), delay, job = std::move(job)]() mutable {
        if (state->stopping)
            return;
        auto timer = state->delayed.emplace(state->delayed.end(), state->context, delay);
        timer->async_wait([state, timer, job = std::move(job)](std::error_code error) {
            state->delayed.erase(timer);
            if (!error)
                job();
        });
    });
}

void WorkerThread::runAndWait(Job job) {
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

void WorkerThread::stop() {
    if (!thread_.joinable())
        return;
    // After the jobs posted so far (and what they post): drop the delayed jobs, then end the
    // context, abandoning the waits of timers still armed on it, so no timer holds the thread.
    asio::post(state_->context, [state = state_.get()] {
        state->stopping = true;
        for (asio::steady_timer& timer : state->delayed)
            timer.cancel();
        state->work.reset();
        asio::post(state->context, [state] { state->context.stop(); });
    });
    if (isCurrent())
        thread_.detach(); // the thread holds the state and ends after the job that stopped us
    else
        thread_.join();
}

} // namespace skarvo
