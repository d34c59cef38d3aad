// AtspiThread.hpp
//
// libatspi on a thread of its own. The library keeps one connection to the accessibility bus per
// process and is not thread-safe, so every call into it runs here, one after another, with the
// library's main context iterated by this thread alone (never the application's main loop).
// Callers wait for their work: they are the input injectors' queues, never a session's strand.
// Every call to an application waits at most kCallTimeout.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace skarvo {

class AtspiThread {
public:
    static constexpr std::chrono::milliseconds kCallTimeout{250};

    // The process's one thread (libatspi is one per process), started on first use.
    static std::shared_ptr<AtspiThread> shared();

    AtspiThread();
    ~AtspiThread();
    AtspiThread(const AtspiThread&) = delete;
    AtspiThread& operator=(const AtspiThread&) = delete;

    // Runs `work` on the thread and answers its result. `work` gets whether the library is
    // connected to the accessibility bus (connecting on first use).
    template <class Result> Result run(std::function<Result(bool connected)> work) {
        std::packaged_task<Result()> task([this, &work] { return work(connect()); });
        std::future<Result> result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

private:
    void post(std::function<void()> work);
    bool connect(); // on the thread

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    int connected_ = -1; // on the thread: -1 not tried, 0 failed, 1 connected
};

} // namespace skarvo
