// StreamingHostFixture.hpp
//
// The host with something to stream: a stand-in capture pipeline factory that the test drives,
// a stand-in window catalogue and input injector when the test serves its own windows (a test
// of the real desktop sets its services first), and a phone paired as the host starts. The
// pipelines hold callbacks onto the session strands, so they are let go under their lock once
// the engine has stopped, while its executors still exist.
#pragma once

#include "HostFixture.hpp"

#include "HostKit/Fakes/Services/FakeDesktopServices.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace skarvo::e2e {

class StreamingHostFixture : public HostFixture {
protected:
    explicit StreamingHostFixture(const std::string& phoneName = "Streaming phone") : phone(makePhone(phoneName)) {}

    // Starts the host with the stand-in capture and pairs `phone` (unless `pairsOnSetUp` is off).
    void SetUp() override {
        services.pipelines = pipelines;
        HostFixture::SetUp();
        if (pairsOnSetUp && !HasFatalFailure())
            pair(phone);
    }

    void TearDown() override {
        HostFixture::TearDown();
        const std::lock_guard<std::mutex> guard(pipelines->lock);
        pipelines->made.clear();
    }

    // The host lists `windows` from the stand-in catalogue and injects into the stand-in injector.
    void serveWindows(std::vector<WindowHandle> windows) {
        catalog->windows = std::move(windows);
        services.windows = catalog;
        services.injectors = injectors;
    }

    // The newest pipeline once more than `madeBefore` were made and it has started; nothing
    // after 10 s.
    std::shared_ptr<FakeCapturePipeline> startedPipeline(std::size_t madeBefore = 0) {
        std::shared_ptr<FakeCapturePipeline> pipeline;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            if (pipelines->count() > madeBefore && (pipeline = pipelines->last()) && pipeline->started)
                return pipeline;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return nullptr;
    }

    // Whether every pipeline has stopped within `timeout`.
    bool noPipelineLive(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto deadline = Clock::now() + timeout;
        while (pipelines->live() != 0) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::shared_ptr<FakeWindowCatalog> catalog = std::make_shared<FakeWindowCatalog>();
    std::shared_ptr<FakeCapturePipelineFactory> pipelines = std::make_shared<FakeCapturePipelineFactory>();
    std::shared_ptr<FakeInputInjectorFactory> injectors = std::make_shared<FakeInputInjectorFactory>();
    TestPhone phone;
    bool pairsOnSetUp = true;
};

} // namespace skarvo::e2e
