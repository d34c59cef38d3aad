// WindowCapturePipelineFactory.hpp
//
// Makes a WindowCapturePipeline per stream start and capture restart, over the given capture
// sources and encoders. Its pipelines are taken down by its PipelineTeardown, off the thread
// that drops the last reference (a session's strand).
#pragma once

#include "HostKit/Video/PipelineTeardown.hpp"
#include "HostKit/Video/WindowCapturePipeline.hpp"

namespace skarvo {

class WindowCapturePipelineFactory final : public CapturePipelineFactory {
public:
    explicit WindowCapturePipelineFactory(WindowCapturePipeline::Parts parts) : parts_(std::move(parts)) {}
    std::shared_ptr<CapturePipeline> make(bool refinesStillPictures, CapturePipeline::Callbacks callbacks) override {
        return teardown_->handOver(
            std::make_unique<WindowCapturePipeline>(refinesStillPictures, std::move(callbacks), parts_));
    }

private:
    WindowCapturePipeline::Parts parts_;
    std::shared_ptr<PipelineTeardown> teardown_ = std::make_shared<PipelineTeardown>();
};

} // namespace skarvo
