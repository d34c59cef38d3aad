// PipelineTeardown.hpp
//
// Takes capture pipelines down on a thread of its own. Destroying a pipeline joins its capture
// and encode threads and closes its encoder (tens of milliseconds for H.264, up to a second for
// HEVC on a large window); the last reference to a pipeline is usually dropped on a session's
// strand, which must not wait for that. Pipelines made through handOver() go here when their
// last reference goes, in the order they went. Destroying the teardown waits for the pipelines
// it was given.
#pragma once

#include "HostKit/Executors/WorkerThread.hpp"
#include "HostKit/Video/WindowCapturePipeline.hpp"

#include <atomic>
#include <memory>

namespace skarvo {

class PipelineTeardown : public std::enable_shared_from_this<PipelineTeardown> {
public:
    PipelineTeardown();
    ~PipelineTeardown();
    PipelineTeardown(const PipelineTeardown&) = delete;
    PipelineTeardown& operator=(const PipelineTeardown&) = delete;

    // A shared pipeline whose last owner, whichever thread it is on, only lets go of its
    // callbacks (what they hold may go right after) and hands it over here.
    std::shared_ptr<CapturePipeline> handOver(std::unique_ptr<WindowCapturePipeline> pipeline);

private:
    void take(WindowCapturePipeline* pipeline);
    static void returnFreedMemory();

    // Pipelines handed over and not yet destroyed.
    std::atomic<int> waiting_{0};
    WorkerThread worker_{"skarvo.teardown"};
};

} // namespace skarvo
