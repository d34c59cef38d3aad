// PipelineTeardown.cpp
#include "HostKit/Video/PipelineTeardown.hpp"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace skarvo {
namespace {

#if defined(__GLIBC__)
// The most bytes of one allocation served from the arenas rather than mapped on its own: a
// stream's pictures and encoder frames, so that they are reused instead of mapped and touched anew.
constexpr int kLargestArenaAllocation = 32 << 20;
// The free memory at the top of an arena that is given back to the system as soon as it is freed.
constexpr int kArenaTopKept = 4 << 20;
#endif

// By default the allocator raises both limits as large blocks are freed: after a first stream
// its arenas kept up to twice the largest picture free at their top for good (malloc_trim does
// not give back the top of a thread's arena), 6 to 23 MB more per stream. Fixed limits keep
// large blocks in the arenas while streaming and let a freed top go.
void settleAllocator() {
#if defined(__GLIBC__)
    static std::once_flag settled;
    std::call_once(settled, [] {
        mallopt(M_MMAP_THRESHOLD, kLargestArenaAllocation);
        mallopt(M_TRIM_THRESHOLD, kArenaTopKept);
    });
#endif
}

} // namespace

PipelineTeardown::PipelineTeardown() { settleAllocator(); }

// Stopping the worker destroys the pipelines already handed over before it ends.
PipelineTeardown::~PipelineTeardown() { worker_.stop(); }

std::shared_ptr<CapturePipeline> PipelineTeardown::handOver(std::unique_ptr<WindowCapturePipeline> pipeline) {
    return std::shared_ptr<CapturePipeline>(pipeline.release(),
                                            [teardown = shared_from_this()](CapturePipeline* last) {
                                                teardown->take(static_cast<WindowCapturePipeline*>(last));
                                            });
}

void PipelineTeardown::take(WindowCapturePipeline* pipeline) {
    pipeline->detach();
    waiting_.fetch_add(1);
    worker_.post([this, pipeline] {
        delete pipeline;
        if (waiting_.fetch_sub(1) == 1)
            returnFreedMemory();
    });
}

void PipelineTeardown::returnFreedMemory() {
#if defined(__GLIBC__)
    // A stream's pictures, its encoder's frames and lookahead were allocated on the capture,
    // encode and encoder threads, each in an arena of its own; the allocator keeps what they
    // freed for the next allocation there, which never comes once the threads are gone, so the
    // host would stay tens of MiB above its idle size after every stream. Once no pipeline is
    // left to take down, the free pages of every arena go back to the system.
    malloc_trim(0);
#endif
}

} // namespace skarvo
