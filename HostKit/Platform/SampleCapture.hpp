// SampleCapture.hpp
//
// The desktop's sound as the backend hands it up: blocks of 48 kHz interleaved stereo float
// samples, each with the capture time of its first frame, in order and without overlap. One
// object serves one listening run, as SoundCapture does: started once, maybe moved to another
// source, stopped once. Start and change answer through a completion on the capture's own
// thread, so the caller's thread never waits for the sound server.
#pragma once

#include "HostKit/Platform/SoundCapture.hpp"
#include "StreamCore/Common/UptimeClock.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace skarvo {

struct SoundBlock {
    std::span<const float> samples; // frames × 2, left and right
    std::size_t frames = 0;
    UptimeClock::time_point capture; // first frame
};

class SampleCapture {
public:
    using BlockSink = std::function<void(const SoundBlock& block)>;
    using StopSink = SoundCapture::StopSink;
    using Result = SoundCapture::Result;
    using Completion = SoundCapture::Completion;

    virtual ~SampleCapture() = default;

    // Begins capturing `source`. Blocks go to onBlock (always from one thread at a time), an
    // unexpected end to onStop. Called once.
    virtual void start(SoundSource source, BlockSink onBlock, StopSink onStop, Completion completion) = 0;
    // Moves a running capture to another source; the blocks go on without a break. On failure
    // the capture keeps its previous source.
    virtual void change(SoundSource source, Completion completion) = 0;
    // Ends capturing; no callback comes after it returns. A start still under way completes
    // with SoundCaptureCancelled.
    virtual void stop() = 0;
};

} // namespace skarvo
