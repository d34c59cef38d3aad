// AudioChunker.hpp
//
// Gathers captured sound into the 10 ms chunks the encoder takes: 480 frames of interleaved
// stereo float samples, each stamped with the capture time of its first frame. A buffer whose
// time does not continue the pending samples within 2 ms starts over (a gap or an overlap in
// the capture); a chunk the encoder refuses still moves the time on by 10 ms but spends no
// sequence number, so `seq` stays gapless while `captureNanos` shows the hole.
//
// Pure: the caller passes the capture times and the encoding time in.
#pragma once

#include "StreamCore/Audio/AudioPacket.hpp"
#include "StreamCore/Common/UptimeClock.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace skarvo {

class AudioChunker {
public:
    static constexpr std::size_t kFramesPerChunk = 480;
    static constexpr std::size_t kSamplesPerChunk = 2 * kFramesPerChunk;
    static constexpr std::chrono::nanoseconds kChunk = std::chrono::milliseconds{10};
    static constexpr std::chrono::nanoseconds kContinuity = std::chrono::milliseconds{2};

    // Encodes one chunk of kSamplesPerChunk interleaved stereo samples; nothing when it fails.
    using Encode = std::function<std::optional<Bytes>(std::span<const float> chunk)>;
    using Uptime = std::function<UptimeClock::time_point()>;

    // Interleaved samples: frame after frame, `channels` samples each.
    struct Interleaved {
        std::span<const float> samples;
        std::size_t channels = 0;
    };
    // One span per channel. A channel without data is passed over.
    struct Planar {
        std::vector<std::span<const float>> channels;
    };

    AudioChunker(Encode encode, Uptime uptime);

    // Appends `frames` frames captured from `capture` on and answers the packets they
    // completed, in order. Never reads past a span: a buffer shorter than `frames` gives what it
    // holds. A first channel without data appends nothing. Mono is sent on both channels;
    // channels beyond the second are ignored.
    std::vector<AudioPacket> append(const Interleaved& buffer, std::size_t frames, UptimeClock::time_point capture);
    std::vector<AudioPacket> append(const Planar& buffer, std::size_t frames, UptimeClock::time_point capture);

    // Forgets the pending samples (keeping their room); numbering goes on.
    void clear() noexcept { pending_.clear(); }

    std::size_t pendingSamples() const noexcept { return pending_.size(); }
    std::uint32_t nextSeq() const noexcept { return nextSeq_; }

private:
    void restartIfDiscontinuous(UptimeClock::time_point capture);
    std::vector<AudioPacket> drain();

    Encode encode_;
    Uptime uptime_;
    std::vector<float> pending_;
    UptimeClock::time_point pendingStart_;
    std::uint32_t nextSeq_ = 0;
};

} // namespace skarvo
