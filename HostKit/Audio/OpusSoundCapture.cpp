// OpusSoundCapture.cpp
#include "HostKit/Audio/OpusSoundCapture.hpp"

#include "HostKit/Platform/MonotonicClock.hpp"

#include <utility>

namespace skarvo {

// Turns a backend's sample blocks into Opus packets for one sink. The chunker cuts the blocks,
// encodes through encoder_ and takes its times from the clock; encode() hands on what comes out.
// The sink and the chunker share one mutex.
OpusSoundCapture::OpusSoundCapture(std::shared_ptr<SampleCapture> samples, std::shared_ptr<const NanosClock> uptime)
    : samples_(std::move(samples)), uptime_(uptime ? std::move(uptime) : std::make_shared<MonotonicClock>()),
      chunker_([this](std::span<const float> chunk) { return encoder_.encode(chunk); },
               [clock = uptime_] { return clock->now(); }) {
    format_.codec = AudioCodec::opus;
    format_.sampleRate = AudioFormat::kSampleRate;
    format_.channels = AudioFormat::kChannels;
    format_.framesPerPacket = AudioFormat::kFramesPerPacket;
    format_.cookie = encoder_.cookie();
}

void OpusSoundCapture::start(SoundSource source, PacketSink onPacket, StopSink onStop, Completion completion) {
    {
        // Released before the backend starts, so a block delivered from inside that call can take
        // the lock in encode().
        const std::lock_guard lock(mutex_);
        onPacket_ = std::move(onPacket);
    }
    samples_->start(
        source, [this](const SoundBlock& block) { encode(block); }, std::move(onStop), std::move(completion));
}

void OpusSoundCapture::change(SoundSource source, Completion completion) {
    samples_->change(source, std::move(completion));
}

void OpusSoundCapture::stop() {
    // Called without the lock: a backend that waits here for a running block would otherwise wait
    // on encode(), which needs the same mutex.
    samples_->stop(); // no block comes after it
    const std::lock_guard lock(mutex_);
    onPacket_ = nullptr;
    chunker_.clear();
}

void OpusSoundCapture::encode(const SoundBlock& block) {
    const std::lock_guard lock(mutex_);
    if (!onPacket_)
        return;
    // The sink runs under the lock, so it must not call start() or stop() itself.
    for (AudioPacket& packet :
         chunker_.append(AudioChunker::Interleaved{block.samples, 2}, block.frames, block.capture))
        onPacket_(std::move(packet));
}

} // namespace skarvo
