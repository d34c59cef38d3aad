// WindowCapturePipelineFactory.hpp
//
// Makes a WindowCapturePipeline per stream start and capture restart, over the given capture
// sources and encoders.
#pragma once

#include "HostKit/Video/WindowCapturePipeline.hpp"

namespace skarvo {

class WindowCapturePipelineFactory final : public CapturePipelineFactory {
public:
    explicit WindowCapturePipelineFactory(WindowCapturePipeline::Parts parts) : parts_(std::move(parts)) {}
    std::shared_ptr<CapturePipeline> make(bool refinesStillPictures, CapturePipeline::Callbacks callbacks) override {
        return std::make_shared<WindowCapturePipeline>(refinesStillPictures, std::move(callbacks), parts_);
    }

private:
    WindowCapturePipeline::Parts parts_;
};

} // namespace skarvo
