// GioThread.hpp
//
// GIO's work done on a thread of its own with a GMainContext of its own: the app folders' file
// monitors' signals, the replies of a D-Bus activation and the launch callbacks are dispatched
// there, so nothing of GIO runs on a session strand or on the shared pool's threads, and GIO's
// thread-default context is never another library's. run() hands one piece of work over and
// waits for it; work is done one piece at a time, in order.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace skarvo {

class GioThread {
public:
    GioThread();
    ~GioThread();
    GioThread(const GioThread&) = delete;
    GioThread& operator=(const GioThread&) = delete;

    // Runs `work` on the thread and answers its result, or rethrows what it threw.
    template <class Work> auto run(Work work) -> decltype(work()) {
        auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
        std::future<decltype(work())> result = task->get_future();
        post([task] { (*task)(); });
        return result.get();
    }

    // Queues `work` on the thread without waiting.
    void post(std::function<void()> work);
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
};

} // namespace skarvo
