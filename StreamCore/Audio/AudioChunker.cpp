// AudioChunker.cpp
#include "StreamCore/Audio/AudioChunker.hpp"

#include <algorithm>
#include <utility>

namespace skarvo {

// Turns captured buffers of varying length and layout into fixed stereo chunks for the encoder.
// Both append() forms first check the capture time against the pending samples, then add left and
// right in turn, and finish in drain(), which encodes each full chunk and leaves the rest for the
// next call. pendingStart_ is the time of the first pending sample, so it must advance whenever
// samples are consumed: packet stamps and the continuity check both derive from it.
AudioChunker::AudioChunker(Encode encode, Uptime uptime) : encode_(std::move(encode)), uptime_(std::move(uptime)) {
    pending_.reserve(4 * kSamplesPerChunk);
}

void AudioChunker::restartIfDiscontinuous(UptimeClock::time_point capture) {
    const std::uint64_t pendingFrames = pending_.size() / 2;
    // 480 pending samples are 240 frames, or 5 ms, so the next buffer is expected at pendingStart_
    // + 5 ms; one at +6 ms continues, one at +8 ms starts over.
    const UptimeClock::time_point expected =
        pendingStart_ + std::chrono::nanoseconds{static_cast<std::int64_t>(pendingFrames * 1'000'000'000ULL / 48000)};
    const std::chrono::nanoseconds distance = capture > expected ? capture - expected : expected - capture;
    // With nothing pending the new time is taken even within the tolerance, so small timing
    // differences do not add up.
    if (pending_.size() < 2 || distance > kContinuity) {
        pending_.clear();
        pendingStart_ = capture;
    }
}

std::vector<AudioPacket> AudioChunker::append(const Interleaved& buffer, std::size_t frames,
                                              UptimeClock::time_point capture) {
    if (buffer.samples.empty() || buffer.channels == 0)
        return drain();
    restartIfDiscontinuous(capture);
    const std::size_t channels = buffer.channels;
    // Integer division drops a trailing partial frame: 7 samples in 2 channels give 3 frames.
    const std::size_t count = std::min(frames, buffer.samples.size() / channels);
    pending_.reserve(pending_.size() + 2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const float left = buffer.samples[i * channels];
        pending_.push_back(left);
        pending_.push_back(channels > 1 ? buffer.samples[i * channels + 1] : left);
    }
    return drain();
}

std::vector<AudioPacket> AudioChunker::append(const Planar& buffer, std::size_t frames,
                                              UptimeClock::time_point capture) {
    if (buffer.channels.empty() || buffer.channels.front().empty())
        return drain();
    restartIfDiscontinuous(capture);
    const std::span<const float> left = buffer.channels.front();
    // Stays the left channel when no later channel has data, which puts mono on both sides.
    std::span<const float> right = left;
    for (std::size_t c = 1; c < buffer.channels.size(); ++c)
        if (!buffer.channels[c].empty()) {
            right = buffer.channels[c];
            break;
        }
    // Each channel bounds the count by its own length: a short channel never reads past its end.
    const std::size_t count = std::min({frames, left.size(), right.size()});
    pending_.reserve(pending_.size() + 2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        pending_.push_back(left[i]);
        pending_.push_back(right[i]);
    }
    return drain();
}

std::vector<AudioPacket> AudioChunker::drain() {
    std::vector<AudioPacket> packets;
    std::size_t consumed = 0;
    // 1000 pending samples give one chunk of 960 and leave 40.
    while (pending_.size() - consumed >= kSamplesPerChunk) {
        const std::span<const float> chunk(pending_.data() + consumed, kSamplesPerChunk);
        if (std::optional<Bytes> payload = encode_(chunk)) {
            AudioPacket packet;
            packet.seq = nextSeq_++;
            packet.captureNanos = UptimeClock::nanosOf(pendingStart_);
            packet.encodedNanos = UptimeClock::nanosOf(uptime_());
            packet.frameCount = static_cast<std::uint16_t>(kFramesPerChunk);
            packet.payload = std::move(*payload);
            packets.push_back(std::move(packet));
        }
        pendingStart_ += kChunk;
        consumed += kSamplesPerChunk;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(consumed));
    return packets;
}

} // namespace skarvo
