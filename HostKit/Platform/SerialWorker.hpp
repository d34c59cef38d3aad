// SerialWorker.hpp
//
// One thread of its own that runs jobs one after another, in the order they were posted, and
// delayed jobs once their time has come: for a backend's work that waits (a file lock, a disk
// sync, a sound server) and so must stay off the session strands and off its event loop.
//
// Destroying the worker runs the jobs already due, drops the delayed ones and joins the thread;
// destroyed from one of its own jobs, it lets the thread finish on its own instead.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace skarvo {

class SerialWorker {
public:
    using Job = std::function<void()>;

    explicit SerialWorker(std::string name);
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(Job job);
    void postAfter(std::chrono::steady_clock::duration delay, Job job);
    // Posts `job` and waits until it has run; run inline when called from the worker itself.
    void runAndWait(Job job);

    bool isCurrent() const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Job> due;
        std::multimap<std::chrono::steady_clock::time_point, Job> delayed;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace skarvo
