// SoundCapture.hpp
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
// every stream being mixed has delivered (no waiting for a tick or a reserve); a stream that falls
// a lag behind the clock is left out, as silence, until it delivers again, so one stalled player
// never holds up the others; the late sound it then brings, already covered by that silence, is
// dropped, so the mix stays with the clock. A 10 ms tick keeps the silence going, in whole packets, while
// nothing plays.
#pragma once

#include "HostKit/PulseAudio/Connection.hpp"
#include "HostKit/Platform/SampleCapture.hpp"
#include "StreamCore/Common/UptimeClock.hpp"

#include <pulse/introspect.h>
#include <pulse/stream.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace skarvo {

class PulseSoundCapture final : public SampleCapture {
public:
    // How far a stream may fall behind the clock before the mix goes on without it.
    static constexpr std::uint64_t kLagFrames = 960;            // 20 ms
    // How far sound arriving in bursts may carry the mix ahead of the clock.
    static constexpr std::uint64_t kMaxAheadFrames = 4800;      // 100 ms
    // A stream left out for longer has paused: what it sends next is new sound, not late.
    static constexpr std::uint64_t kMaxCoveredFrames = 4800;    // 100 ms
    static constexpr std::uint64_t kMaxQueuedFrames = 9600;     // 200 ms queued for one stream at most
    // The record streams' fragments: 10 ms. (5 ms cuts the wait for a packet's last fragment by
    // half, but doubles the loop's wake-ups, and a loaded machine then falls far behind.)
    static constexpr std::uint64_t kFragmentFrames = 480;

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
        std::optional<std::uint64_t> covered; // frames mixed as silence since it was left out
        bool dead = false;
    };

    PulseSoundCapture();

    // On the loop's thread, lock held.
    void connected();
    void lost();
    void finishStart();
    void listInputs(std::function<void()> then);
    void addInput(std::uint32_t index, std::optional<std::int32_t> pid, std::uint32_t sink);
    // A null sink that nobody asked for a short latency renders up to 2 s ahead on a timer of its
    // own, so a recording that joins it hears its first sound only at the next of those blocks:
    // the lower latency the recording asks for counts from then on, and the sink rewinds no
    // further than that new latency. Suspended and at once resumed, it starts rendering again
    // from now, in the recording's short blocks. Done once per sink, after the first record
    // stream on it joined. The sound it had rendered ahead, which nobody was recording, is not
    // heard; a sink with a device of its own rewinds by itself and is left alone, and so is one
    // whose blocks are short anyway. The start reads every sink before the playing streams, so
    // the sinks of the streams it finds are restarted without asking again.
    void listSinks();
    void restartIfRenderingAhead(std::uint32_t sink);
    static bool rendersAhead(const pa_sink_info& info);
    static void restart(pa_context* context, std::uint32_t sink);
    bool wants(std::optional<std::int32_t> pid) const;
    void removeInput(std::uint32_t index);
    void dropDeadInputs();
    void read(Input& input);
    void mixArrived();
    void tick();
    void mix(std::uint64_t frames);
    std::uint64_t clockFrames(UptimeClock::time_point now);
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
    std::set<std::uint32_t> restartedSinks_;
    std::map<std::uint32_t, bool> listedSinks_; // read by the start: whether each renders ahead
    pa_time_event* timer_ = nullptr;
    std::optional<UptimeClock::time_point> mixAnchor_; // the uptime of the timeline's frame 0
    std::uint64_t mixedFrames_ = 0;
    std::vector<float> mix_;

    std::unique_ptr<PulseConnection> connection_; // last: its loop stops first
};

} // namespace skarvo
