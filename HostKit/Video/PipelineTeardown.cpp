// PipelineTeardown.cpp
#include "HostKit/Video/PipelineTeardown.hpp"

#include <pthread.h>

namespace skarvo {

PipelineTeardown::PipelineTeardown() : thread_([this] { run(); }) {}

PipelineTeardown::~PipelineTeardown() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::shared_ptr<CapturePipeline> PipelineTeardown::handOver(std::unique_ptr<WindowCapturePipeline> pipeline) {
    return std::shared_ptr<CapturePipeline>(pipeline.release(),
                                            [teardown = shared_from_this()](CapturePipeline* last) {
                                                teardown->take(static_cast<WindowCapturePipeline*>(last));
                                            });
}

void PipelineTeardown::take(WindowCapturePipeline* pipeline) {
    pipeline->detach();
    {
        const std::lock_guard<std::mutex> guard(lock_);
        waiting_.emplace_back(pipeline);
    }
    changed_.notify_all();
}

void PipelineTeardown::run() {
    pthread_setname_np(pthread_self(), "skarvo.teardown");
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return ending_ || !waiting_.empty(); });
        if (waiting_.empty())
            return; // ending, and nothing left to take down
        std::unique_ptr<WindowCapturePipeline> next = std::move(waiting_.front());
        waiting_.pop_front();
        guard.unlock();
        next.reset();
        guard.lock();
    }
}

} // namespace skarvo
