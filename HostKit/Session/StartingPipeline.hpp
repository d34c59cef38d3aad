// StartingPipeline.hpp
//
// A capture pipeline on its way from a start task to its session. A start (or capture restart)
// runs on the task pool and may finish after the session has gone, been closed or moved on to
// another stream; the completion then never reaches the session, or finds it has no use for the
// pipeline. Whoever holds this value owns the pipeline: unless the session adopts it, dropping it
// stops the capture, so no window is left captured without an owner.
#pragma once

#include "HostKit/Platform/CapturePipeline.hpp"

#include <memory>
#include <utility>

namespace skarvo {

class StartingPipeline {
public:
    explicit StartingPipeline(std::shared_ptr<CapturePipeline> pipeline) : pipeline_(std::move(pipeline)) {}
    StartingPipeline(StartingPipeline&& other) noexcept : pipeline_(std::exchange(other.pipeline_, nullptr)) {}
    StartingPipeline& operator=(StartingPipeline&& other) noexcept {
        if (this != &other) {
            stopUnadopted();
            pipeline_ = std::exchange(other.pipeline_, nullptr);
        }
        return *this;
    }
    StartingPipeline(const StartingPipeline&) = delete;
    StartingPipeline& operator=(const StartingPipeline&) = delete;
    ~StartingPipeline() { stopUnadopted(); }

    CapturePipeline* operator->() const { return pipeline_.get(); }
    // The session takes the pipeline over; this value no longer stops it.
    std::shared_ptr<CapturePipeline> adopt() { return std::exchange(pipeline_, nullptr); }

private:
    void stopUnadopted() {
        if (pipeline_)
            pipeline_->stop();
    }

    std::shared_ptr<CapturePipeline> pipeline_;
};

} // namespace skarvo
