// OpusSoundCapture.hpp
//
// A sound capture as the listening bridge takes it: the samples of a backend's capture cut into
// 10 ms chunks and encoded as Opus packets, numbered without gaps, on the backend's thread. A
// break in the samples' times starts the chunking afresh (see AudioChunker).
#pragma once

#include "HostKit/Audio/OpusEncoder.hpp"
#include "HostKit/Platform/SampleCapture.hpp"
#include "StreamCore/Audio/AudioChunker.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <memory>
#include <mutex>

namespace skarvo {

class OpusSoundCapture final : public SoundCapture {
public:
    // Throws SpikeError::audioEncoder when the encoder cannot be made. `uptime` stamps the
    // packets' encoding times; the system's monotonic clock when null.
    explicit OpusSoundCapture(std::shared_ptr<SampleCapture> samples, std::shared_ptr<const NanosClock> uptime = nullptr);

    AudioFormat format() const override { return format_; }
    void start(SoundSource source, PacketSink onPacket, StopSink onStop, Completion completion) override;
    void change(SoundSource source, Completion completion) override;
    void stop() override;

    int leadingFrames() const noexcept { return encoder_.leadingFrames(); }

private:
    void encode(const SoundBlock& block);

    std::shared_ptr<SampleCapture> samples_;
    std::shared_ptr<const NanosClock> uptime_;
    OpusEncoder encoder_;
    AudioFormat format_;
    // Touched by the backend's thread while capturing and by stop() after it.
    std::mutex mutex_;
    AudioChunker chunker_;
    PacketSink onPacket_;
};

} // namespace skarvo
