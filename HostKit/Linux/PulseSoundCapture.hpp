// PulseSoundCapture.hpp
//
// The desktop's sound as 10 ms Opus packets, captured through PulseAudio on a main loop thread
// named "skarvo.sound". A sink's monitor carries the sound after the sink's volume and mute, so
// muting the speakers for the phone would silence the capture: instead every playing stream (sink
// input) is recorded through its own monitor stream, before the sink's volume, and the streams
// are mixed into one continuous stream that is silent while nothing plays. The whole desktop
// takes every sink input but the host's own; an app takes only the inputs of its process.
// Streams are followed as they come and go.
//
// The mix is driven by the monotonic clock every 10 ms, lagging a little behind the arriving
// sound so that fragment jitter does not tear it; its capture times come from the sample count
// (SampleClock), so packets step by exactly 10 ms.
#pragma once

#include "HostKit/Audio/OpusEncoder.hpp"
#include "HostKit/Linux/PulseConnection.hpp"
#include "HostKit/Platform/SoundCapture.hpp"
#include "StreamCore/Audio/AudioChunker.hpp"
#include "StreamCore/Audio/SampleClock.hpp"

#include <pulse/stream.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace skarvo {

class PulseSoundCapture final : public SoundCapture {
public:
    // How far the mix lags behind the sound arriving from the server.
    static constexpr std::uint64_t kLagFrames = 960;   // 20 ms
    static constexpr std::uint64_t kMaxQueuedFrames = 9600; // 200 ms queued for one stream at most

    // Throws SpikeError::audioEncoder when the encoder cannot be made.
    static std::shared_ptr<PulseSoundCapture> make();
    ~PulseSoundCapture() override;

    AudioFormat format() const override { return format_; }
    void start(SoundSource source, PacketSink onPacket, StopSink onStop, Completion completion) override;
    void change(SoundSource source, Completion completion) override;
    void stop() override;

    int leadingFrames() const noexcept { return encoder_->leadingFrames(); }

private:
    struct Input {
        PulseSoundCapture* owner = nullptr;
        std::uint32_t index = 0;
        std::optional<std::int32_t> pid; // of the playing process, when the server says
        pa_stream* stream = nullptr;
        std::deque<float> queued; // interleaved stereo
        bool primed = false;      // enough queued to be mixed
        bool dead = false;
    };

    explicit PulseSoundCapture(std::unique_ptr<OpusEncoder> encoder);

    // On the loop's thread, lock held.
    void connected();
    void lost();
    void finishStart();
    void listInputs(std::function<void()> then);
    void addInput(std::uint32_t index, std::optional<std::int32_t> pid);
    bool wants(std::optional<std::int32_t> pid) const;
    void removeInput(std::uint32_t index);
    void read(Input& input);
    void tick();
    void scheduleTick();
    void teardown();
    std::optional<ListenSource> describe(const SoundSource& source) const;
    void complete(Completion& completion, Result result);

    static void eventArrived(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);

    std::unique_ptr<OpusEncoder> encoder_;
    AudioFormat format_;
    AudioChunker chunker_;
    SampleClock clock_;
    std::int32_t ownPid_ = 0;

    // Read and written with the loop's lock held.
    SoundSource source_;
    PacketSink onPacket_;
    StopSink onStop_;
    Completion startCompletion_;
    Completion changeCompletion_;
    struct Listing;
    std::vector<std::unique_ptr<Listing>> listings_; // sink input lists under way
    bool isStarted_ = false;
    bool isStopped_ = false;
    std::map<std::uint32_t, std::unique_ptr<Input>> inputs_;
    pa_time_event* timer_ = nullptr;
    std::optional<std::uint64_t> mixAnchorNanos_;
    std::uint64_t mixedFrames_ = 0;
    std::vector<float> mix_;

    std::unique_ptr<PulseConnection> connection_; // last: its loop stops first
};

} // namespace skarvo
