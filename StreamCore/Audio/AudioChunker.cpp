// AudioChunker.cpp
#include "StreamCore/Audio/AudioChunker.hpp"

#include <algorithm>
#include <utility>

namespace skarvo {

AudioChunker::AudioChunker(Encode encode, Uptime uptime) : encode_(std::move(encode)), uptime_(std::move(uptime)) {
    pending_.reserve(4 * kSamplesPerChunk);
}

void AudioChunker::restartIfDiscontinuous(std::uint64_t captureNanos) {
    const std::uint64_t pendingFrames = pending_.size() / 2;
    const std::uint64_t expected = pendingStartNanos_ + pendingFrames * 1'000'000'000ULL / 48000;
    const std::uint64_t distance = captureNanos > expected ? captureNanos - expected : expected - captureNanos;
    if (pending_.size() < 2 || distance > kContinuityNanos) {
        pending_.clear();
        pendingStartNanos_ = captureNanos;
    }
}

std::vector<AudioPacket> AudioChunker::append(const Interleaved& buffer, std::size_t frames, std::uint64_t captureNanos) {
    if (buffer.samples.empty() || buffer.channels == 0)
        return drain();
    restartIfDiscontinuous(captureNanos);
    const std::size_t channels = buffer.channels;
    const std::size_t count = std::min(frames, buffer.samples.size() / channels);
    pending_.reserve(pending_.size() + 2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const float left = buffer.samples[i * channels];
        pending_.push_back(left);
        pending_.push_back(channels > 1 ? buffer.samples[i * channels + 1] : left);
    }
    return drain();
}

std::vector<AudioPacket> AudioChunker::append(const Planar& buffer, std::size_t frames, std::uint64_t captureNanos) {
    if (buffer.channels.empty() || buffer.channels.front().empty())
        return drain();
    restartIfDiscontinuous(captureNanos);
    const std::span<const float> left = buffer.channels.front();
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
    while (pending_.size() - consumed >= kSamplesPerChunk) {
        const std::span<const float> chunk(pending_.data() + consumed, kSamplesPerChunk);
        if (std::optional<Bytes> payload = encode_(chunk)) {
            AudioPacket packet;
            packet.seq = nextSeq_++;
            packet.captureNanos = pendingStartNanos_;
            packet.encodedNanos = uptime_();
            packet.frameCount = static_cast<std::uint16_t>(kFramesPerChunk);
            packet.payload = std::move(*payload);
            packets.push_back(std::move(packet));
        }
        pendingStartNanos_ += kChunkNanos;
        consumed += kSamplesPerChunk;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(consumed));
    return packets;
}

} // namespace skarvo
