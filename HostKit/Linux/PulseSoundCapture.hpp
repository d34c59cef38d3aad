// PulseSoundCapture.hpp
//
// The desktop's sound as 48 kHz stereo samples, captured through PulseAudio on a main loop thread
// named "skarvo.sound". A sink's monitor carries the sound after the sink's volume and mute, so
// muting the speakers for the phone would silence the capture: instead every playing stream (sink
// input) is recorded through its own monitor stream, before the sink's volume, and the streams
// are mixed into one continuous stream that is silent while nothing plays. The whole desktop
// takes every sink input but the host's own; an app takes only the inputs of its process.
// Streams are followed as they come and go.
//
// The mix runs on a timeline of its own, anchored once on the monotonic clock, so its blocks
// follow each other without a gap or an overlap whatever the streams do. It moves on as soon as
// every stream being mixed has delivered (no waiting for a tick or a reserve), at most a little
// ahead of the clock; a stream that falls a lag behind the clock is left out, as silence, until
// it delivers again, so one stalled player never holds up the others. A 10 ms tick keeps the
// silence going while nothing plays.
#pragma once

#include "HostKit/Linux/PulseConnection.hpp"
#include "HostKit/Platform/SampleCapture.hpp"

#include <pulse/stream.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace skarvo {

class PulseSoundCapture final : public SampleCapture {
public:
    // How far a stream may fall behind the clock before the mix goes on without it.
    static constexpr std::uint64_t kLagFrames = 960;            // 20 ms
    // How far the mix may run ahead of the clock on sound that has arrived early.
    static constexpr std::uint64_t kAheadFrames = 960;          // 20 ms
    static constexpr std::uint64_t kMaxQueuedFrames = 9600;     // 200 ms queued for one stream at most
    static constexpr std::uint64_t kFragmentFrames = 480;       // the record streams' fragments: 10 ms

    static std::shared_ptr<PulseSoundCapture> make();
    ~PulseSoundCapture() override;

    void start(SoundSource source, BlockSink onBlock, StopSink onStop, Completion completion) override;
    void change(SoundSource source, Completion completion) override;
    void stop() override;

private:
    struct Input {
        PulseSoundCapture* owner = nullptr;
        std::uint32_t index = 0;
        std::optional<std::int32_t> pid; // of the playing process, when the server says
        pa_stream* stream = nullptr;
        std::deque<float> queued; // interleaved stereo
        bool mixed = false;       // has delivered since it was last left out: the mix waits for it
        bool dead = false;
    };

    PulseSoundCapture();

    // On the loop's thread, lock held.
    void connected();
    void lost();
    void finishStart();
    void listInputs(std::function<void()> then);
    void addInput(std::uint32_t index, std::optional<std::int32_t> pid);
    bool wants(std::optional<std::int32_t> pid) const;
    void removeInput(std::uint32_t index);
    void dropDeadInputs();
    void read(Input& input);
    void mixArrived();
    void tick();
    void mix(std::uint64_t frames);
    std::uint64_t clockFrames(std::uint64_t nowNanos);
    void scheduleTick();
    void teardown();
    std::optional<ListenSource> describe(const SoundSource& source) const;
    void complete(Completion& completion, Result result);

    static void eventArrived(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);

    std::int32_t ownPid_ = 0;

    // Read and written with the loop's lock held.
    SoundSource source_;
    BlockSink onBlock_;
    StopSink onStop_;
    Completion startCompletion_;
    Completion changeCompletion_;
    struct Listing;
    std::vector<std::unique_ptr<Listing>> listings_; // sink input lists under way
    bool isStarted_ = false;
    bool isStopped_ = false;
    std::map<std::uint32_t, std::unique_ptr<Input>> inputs_;
    pa_time_event* timer_ = nullptr;
    std::optional<std::uint64_t> mixAnchorNanos_; // the clock time of the timeline's frame 0
    std::uint64_t mixedFrames_ = 0;
    std::vector<float> mix_;

    std::unique_ptr<PulseConnection> connection_; // last: its loop stops first
};

} // namespace skarvo
