// WorkerThread.hpp
//
// One thread of its own running one io_context: for a backend's work that waits (an X
// connection, a file lock, a disk sync, a sound server) and so must stay off the session strands
// and off the engine's main context. Jobs run one after another in the order they were posted,
// delayed jobs once their time has come; timers and whileAlive callbacks may run on its executor.
//
// Stopping (or destroying) the worker runs the jobs already posted, drops the delayed ones,
// abandons the waits of timers still armed on its executor and joins the thread; stopped from
// one of its own jobs, it lets the thread finish on its own. Timers made on its executor must
// be destroyed before the worker is.
#pragma once

#include <asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace skarvo {

class WorkerThread {
public:
    using Job = std::function<void()>;

    explicit WorkerThread(std::string name);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    asio::io_context::executor_type executor() const;

    void post(Job job);
    // Runs `job` after `delay` unless the worker stops first.
    void postAfter(std::chrono::steady_clock::duration delay, Job job);
    // Posts `job` and waits until it has run; run inline when called from the worker itself.
    void runAndWait(Job job);

    bool isCurrent() const;

    // Drops the delayed jobs, lets the posted ones run and ends the thread. Calling it again does
    // nothing; posting after it does nothing either.
    void stop();

private:
    struct State;

    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace skarvo
