// EngineExecutors.hpp
//
// The three places the host engine runs code, created by the application (or a test) and shared
// by the server and its sessions:
// - `main`: one io_context run by one thread. Every server operation, callback and timer runs
//   there, so the server needs no lock of its own.
// - `network`: an io_context run by two or more threads, never the main one; each session lives
//   on a strand of it, with its socket and timers.
// - `tasks`: a thread pool for work that waits on system services; results are posted back to
//   the session's strand.
// The threads start at construction and stop in `stop()` (also run by the destructor). Stop the
// server first: `stop()` abandons whatever is still queued or waiting on a timer, so a timer
// left running cannot keep the engine's threads alive.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace skarvo {

class EngineExecutors {
public:
    static constexpr std::size_t kMinNetworkThreads = 2;

    // `networkThreads` below kMinNetworkThreads counts as kMinNetworkThreads; `taskThreads` 0
    // counts as 1.
    explicit EngineExecutors(std::size_t networkThreads = kMinNetworkThreads, std::size_t taskThreads = 2);
    ~EngineExecutors();

    EngineExecutors(const EngineExecutors&) = delete;
    EngineExecutors& operator=(const EngineExecutors&) = delete;

    asio::io_context& mainContext() { return main_; }
    asio::io_context& networkContext() { return network_; }
    asio::any_io_executor mainExecutor() { return main_.get_executor(); }
    asio::any_io_executor networkExecutor() { return network_.get_executor(); }
    asio::any_io_executor taskExecutor() { return tasks_.get_executor(); }

    // A new strand of the network context, for one session.
    asio::strand<asio::io_context::executor_type> makeSessionStrand() { return asio::make_strand(network_); }

    // True on the main executor's thread.
    bool isMainThread() const { return std::this_thread::get_id() == mainThreadID_; }

    // Runs `work` on the main executor and waits for it. Only for callers that are not on the
    // main thread and that the main executor never waits on (the application's GUI thread,
    // tests); on the main thread it runs `work` at once. Does nothing once stopped.
    void runOnMain(const std::function<void()>& work);

    // Stops the contexts and the pool, dropping work not yet run, and joins every thread.
    // Calling it again does nothing.
    void stop();

private:
    // Declared before `main_` so that it is destroyed after it: handlers still queued on main
    // when the engine stops (an aborted accept, a session's event) hold strands and sockets of
    // the network context, and must be destroyed while that context still exists.
    asio::io_context network_;
    asio::io_context main_;
    asio::thread_pool tasks_;
    asio::executor_work_guard<asio::io_context::executor_type> mainWork_;
    asio::executor_work_guard<asio::io_context::executor_type> networkWork_;
    std::thread mainThread_;
    std::thread::id mainThreadID_;
    std::vector<std::thread> networkThreads_;
    bool stopped_ = false;
};

} // namespace skarvo
