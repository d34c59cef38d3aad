// SoundCapture.cpp
#include "HostKit/PulseAudio/SoundCapture.hpp"

#include "HostKit/Core/SpikeError.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"
#include "HostKit/Platform/ProcessLiveness.hpp"

#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/subscribe.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace skarvo {
namespace {

constexpr std::uint64_t kRate = 48000;
constexpr std::string_view kNullSinkDriver = "module-null-sink.c";
constexpr pa_usec_t kTickMicros = 10'000;
// A sink whose blocks are no longer than four of the recording's fragments reaches a recording
// that joins it within them: restarting it would cost its players a break for no gain.
constexpr pa_usec_t kRenderedAheadMicros = 4 * PulseSoundCapture::kFragmentFrames * 1'000'000 / kRate;

// How long `frames` play, to the nanosecond below.
constexpr std::chrono::nanoseconds durationOf(std::uint64_t frames) {
    return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(frames * 1'000'000'000ULL / kRate));
}

constexpr std::chrono::nanoseconds kFragment = durationOf(PulseSoundCapture::kFragmentFrames);

std::optional<std::int32_t> processOf(const pa_proplist* properties) {
    const char* text = properties ? pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    if (!text)
        return std::nullopt;
    std::int32_t pid = 0;
    const char* end = text + std::strlen(text);
    const auto [last, error] = std::from_chars(text, end, pid);
    if (error != std::errc() || last != end)
        return std::nullopt;
    return pid;
}

std::exception_ptr sourceGone() { return std::make_exception_ptr(SpikeError::soundSourceGone()); }
std::exception_ptr cancelled() { return std::make_exception_ptr(SoundCaptureCancelled()); }

} // namespace

struct PulseSoundCapture::Listing {
    PulseSoundCapture* owner = nullptr;
    std::function<void()> then;

    static void arrived(pa_context*, const pa_sink_input_info* info, int eol, void* opaque) {
        auto* listing = static_cast<Listing*>(opaque);
        PulseSoundCapture* owner = listing->owner;
        if (eol == 0) {
            if (info && !owner->isStopped_) {
                const std::optional<std::int32_t> pid = processOf(info->proplist);
                if (owner->wants(pid))
                    owner->addInput(info->index, pid, info->sink);
            }
            return;
        }
        std::function<void()> then = std::move(listing->then);
        std::erase_if(owner->listings_, [listing](const std::unique_ptr<Listing>& held) { return held.get() == listing; });
        if (then && !owner->isStopped_)
            then();
    }
};

std::shared_ptr<PulseSoundCapture> PulseSoundCapture::make() {
    return std::shared_ptr<PulseSoundCapture>(new PulseSoundCapture());
}

PulseSoundCapture::PulseSoundCapture()
    : ownPid_(static_cast<std::int32_t>(::getpid())),
      connection_(std::make_unique<PulseConnection>("skarvo.sound", "Skarvo listening")) {
    connection_->onReady = [this] { connected(); };
    connection_->onLost = [this] { lost(); };
}

PulseSoundCapture::~PulseSoundCapture() {
    const PulseConnection::Lock lock(*connection_);
    isStopped_ = true;
    teardown();
    connection_->disconnect();
}

void PulseSoundCapture::complete(Completion& completion, Result result) {
    if (Completion done = std::exchange(completion, nullptr))
        done(std::move(result));
}

void PulseSoundCapture::start(SoundSource source, BlockSink onBlock, StopSink onStop, Completion completion) {
    const PulseConnection::Lock lock(*connection_);
    if (isStopped_ || isStarted_ || startCompletion_) {
        complete(completion, cancelled());
        return;
    }
    if (source.pid && !processRuns(*source.pid)) {
        complete(completion, sourceGone());
        return;
    }
    source_ = source;
    onBlock_ = std::move(onBlock);
    onStop_ = std::move(onStop);
    startCompletion_ = std::move(completion);
    if (!connection_->connectAsync())
        complete(startCompletion_, sourceGone());
}

void PulseSoundCapture::change(SoundSource source, Completion completion) {
    const PulseConnection::Lock lock(*connection_);
    if (isStopped_ || !isStarted_ || changeCompletion_) {
        complete(completion, cancelled());
        return;
    }
    if (source.pid && !processRuns(*source.pid)) {
        complete(completion, sourceGone()); // the capture goes on with what it had
        return;
    }
    source_ = source;
    std::vector<std::uint32_t> unwanted;
    for (const auto& [index, input] : inputs_)
        if (!wants(input->pid))
            unwanted.push_back(index);
    for (const std::uint32_t index : unwanted)
        removeInput(index);
    changeCompletion_ = std::move(completion);
    listInputs([this] {
        if (const std::optional<ListenSource> described = describe(source_))
            complete(changeCompletion_, *described);
        else
            complete(changeCompletion_, sourceGone());
    });
}

void PulseSoundCapture::stop() {
    const PulseConnection::Lock lock(*connection_);
    if (isStopped_)
        return;
    isStopped_ = true;
    onBlock_ = nullptr;
    onStop_ = nullptr;
    teardown();
    connection_->disconnect();
    complete(startCompletion_, cancelled());
    complete(changeCompletion_, cancelled());
}

// ----- on the loop's thread -----

void PulseSoundCapture::connected() {
    if (isStopped_)
        return;
    pa_context* context = connection_->currentContext();
    pa_context_set_subscribe_callback(context, &PulseSoundCapture::eventArrived, this);
    if (pa_operation* operation = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
        pa_operation_unref(operation);
    listSinks();
    listInputs([this] { finishStart(); });
}

void PulseSoundCapture::finishStart() {
    // Sinks are asked about afresh from now on: what the start read of them grows stale.
    listedSinks_.clear();
    isStarted_ = true;
    mixAnchor_ = MonotonicClock().now();
    mixedFrames_ = 0;
    scheduleTick();
    if (const std::optional<ListenSource> described = describe(source_))
        complete(startCompletion_, *described);
    else
        complete(startCompletion_, sourceGone());
}

void PulseSoundCapture::lost() {
    if (isStopped_)
        return;
    teardown();
    if (startCompletion_) {
        complete(startCompletion_, sourceGone());
        return;
    }
    isStarted_ = false;
    complete(changeCompletion_, sourceGone());
    if (StopSink onStop = std::exchange(onStop_, nullptr))
        onStop(sourceGone());
    onBlock_ = nullptr;
}

void PulseSoundCapture::listInputs(std::function<void()> then) {
    pa_context* context = connection_->currentContext();
    auto listing = std::make_unique<Listing>(Listing{this, std::move(then)});
    pa_operation* operation = context ? pa_context_get_sink_input_info_list(context, &Listing::arrived, listing.get()) : nullptr;
    if (!operation) {
        if (listing->then)
            listing->then();
        return;
    }
    pa_operation_unref(operation);
    listings_.push_back(std::move(listing));
}

bool PulseSoundCapture::wants(std::optional<std::int32_t> pid) const {
    if (source_.pid)
        return pid == source_.pid;
    return pid != ownPid_; // everything but the host's own sound
}

void PulseSoundCapture::addInput(std::uint32_t index, std::optional<std::int32_t> pid, std::uint32_t sink) {
    if (const auto found = inputs_.find(index); found != inputs_.end()) {
        if (!found->second->dead)
            return;
        removeInput(index);
    }
    pa_context* context = connection_->currentContext();
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(kRate), 2};
    pa_stream* stream = pa_stream_new(context, "Skarvo listening", &spec, nullptr);
    if (!stream)
        return;
    auto input = std::make_unique<Input>();
    input->owner = this;
    input->index = index;
    input->pid = pid;
    input->stream = stream;
    // The stream's own monitor: its sound before the sink's volume and mute.
    pa_stream_set_monitor_stream(stream, index);
    pa_stream_set_read_callback(
        stream, [](pa_stream*, std::size_t, void* opaque) { static_cast<Input*>(opaque)->owner->read(*static_cast<Input*>(opaque)); },
        input.get());
    pa_stream_set_state_callback(
        stream,
        [](pa_stream* changed, void* opaque) {
            const pa_stream_state_t state = pa_stream_get_state(changed);
            if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
                static_cast<Input*>(opaque)->dead = true;
        },
        input.get());
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(2 * kFragmentFrames * sizeof(float));
    if (pa_stream_connect_record(stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        return;
    }
    inputs_[index] = std::move(input);
    restartIfRenderingAhead(sink);
}

bool PulseSoundCapture::rendersAhead(const pa_sink_info& info) {
    // Only a null sink renders on a timer of its own; a sink with a device rewinds when the
    // latency asked of it drops. One suspended by someone else is left so. How far ahead: the
    // size of its blocks before a recording joined (the configured latency), or what it has
    // rendered ahead of now once one has (the latency).
    return !(info.flags & PA_SINK_HARDWARE) && info.driver && std::string_view(info.driver) == kNullSinkDriver &&
           info.state != PA_SINK_SUSPENDED && std::max(info.latency, info.configured_latency) > kRenderedAheadMicros;
}

void PulseSoundCapture::listSinks() {
    pa_operation* operation = pa_context_get_sink_info_list(
        connection_->currentContext(),
        [](pa_context*, const pa_sink_info* info, int eol, void* opaque) {
            auto* capture = static_cast<PulseSoundCapture*>(opaque);
            if (eol == 0 && info && !capture->isStopped_ && !capture->isStarted_)
                capture->listedSinks_[info->index] = rendersAhead(*info);
        },
        this);
    if (operation)
        pa_operation_unref(operation);
}

void PulseSoundCapture::restartIfRenderingAhead(std::uint32_t sink) {
    if (sink == PA_INVALID_INDEX || !restartedSinks_.insert(sink).second)
        return;
    pa_context* context = connection_->currentContext();
    // A sink the start has read: restarted in the same breath as the record stream was asked
    // for, which the server carries out first. Between the stream's joining and the restart
    // there is then no round trip through this thread, which a busy machine may be slow to run.
    if (const auto listed = listedSinks_.find(sink); listed != listedSinks_.end()) {
        if (listed->second)
            restart(context, sink);
        return;
    }
    // Any other is asked about after the record stream was: the server answers once that stream
    // has joined.
    pa_operation* operation = pa_context_get_sink_info_by_index(
        context, sink,
        [](pa_context* answered, const pa_sink_info* info, int eol, void* opaque) {
            auto* capture = static_cast<PulseSoundCapture*>(opaque);
            if (eol == 0 && info && !capture->isStopped_ && rendersAhead(*info))
                restart(answered, info->index);
        },
        this);
    if (operation)
        pa_operation_unref(operation);
}

void PulseSoundCapture::restart(pa_context* context, std::uint32_t sink) {
    for (const int suspended : {1, 0})
        if (pa_operation* step = pa_context_suspend_sink_by_index(context, sink, suspended, nullptr, nullptr))
            pa_operation_unref(step);
}

void PulseSoundCapture::removeInput(std::uint32_t index) {
    const auto found = inputs_.find(index);
    if (found == inputs_.end())
        return;
    pa_stream* stream = found->second->stream;
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    inputs_.erase(found);
}

void PulseSoundCapture::read(Input& input) {
    while (pa_stream_readable_size(input.stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(input.stream, &data, &bytes) < 0 || bytes == 0)
            break;
        const std::size_t samples = bytes / sizeof(float);
        if (data) {
            const auto* floats = static_cast<const float*>(data);
            input.queued.insert(input.queued.end(), floats, floats + samples);
        } else {
            input.queued.insert(input.queued.end(), samples, 0.0f); // a hole in the stream
        }
        pa_stream_drop(input.stream);
    }
    // A mix that fell behind drops the oldest sound rather than lagging further.
    if (input.queued.size() > 2 * kMaxQueuedFrames)
        input.queued.erase(input.queued.begin(),
                           input.queued.end() - static_cast<std::ptrdiff_t>(2 * kLagFrames));
    // A stream back from a hiccup brings late sound the mix has already covered with silence:
    // dropped, so the stream lines up with the clock again instead of carrying the mix ahead.
    if (!input.mixed && input.covered) {
        const std::uint64_t dropped = std::min<std::uint64_t>(*input.covered, input.queued.size() / 2);
        input.queued.erase(input.queued.begin(), input.queued.begin() + static_cast<std::ptrdiff_t>(2 * dropped));
        *input.covered -= dropped;
    }
    if (!input.queued.empty()) {
        input.mixed = true;
        input.covered.reset();
    }
    mixArrived();
}

std::uint64_t PulseSoundCapture::clockFrames(UptimeClock::time_point now) {
    return now > *mixAnchor_ ? static_cast<std::uint64_t>((now - *mixAnchor_).count()) * kRate / 1'000'000'000ULL : 0;
}

void PulseSoundCapture::mixArrived() {
    if (isStopped_ || !isStarted_ || !mixAnchor_)
        return;
    // As far as every stream in the mix has delivered: nothing waits for a tick.
    std::optional<std::uint64_t> ready;
    for (const auto& [index, input] : inputs_)
        if (input->mixed && !input->dead)
            ready = std::min(ready.value_or(UINT64_MAX), static_cast<std::uint64_t>(input->queued.size() / 2));
    if (!ready || *ready == 0)
        return;
    // Sound that arrives in bursts carries the timeline ahead of the clock for a while; held
    // back instead, it would stay queued for good, since it never arrives faster than it
    // plays. Only a device whose clock runs fast carries it far ahead: the timeline is then
    // set back to the clock, which the chunker sees as a break.
    const UptimeClock::time_point now = MonotonicClock().now();
    if (mixedFrames_ > clockFrames(now) + kMaxAheadFrames)
        mixAnchor_ = now - durationOf(mixedFrames_);
    mix(*ready);
}

void PulseSoundCapture::tick() {
    if (isStopped_ || !isStarted_ || !mixAnchor_)
        return;
    mixArrived();
    const UptimeClock::time_point now = MonotonicClock().now();
    const std::uint64_t due = clockFrames(now);
    if (due > mixedFrames_ + kRate / 2) {
        // Half a second without a tick (the machine stalled): the timeline jumps to now, which
        // the chunker sees as a break.
        mixAnchor_ = now - durationOf(mixedFrames_ + kFragmentFrames);
    }
    // Silence needs no reserve; a stream in the mix gets a lag's grace before it is left out.
    const bool anyMixed = std::any_of(inputs_.begin(), inputs_.end(), [](const auto& entry) { return entry.second->mixed; });
    const std::uint64_t lag = anyMixed ? kLagFrames : 0;
    const std::uint64_t behind = clockFrames(now);
    if (behind <= mixedFrames_ + lag)
        return scheduleTick();
    std::uint64_t frames = behind - lag - mixedFrames_;
    // Silence goes in whole packets, so the timeline stands at a packet's edge when sound
    // starts: a fragment that arrives then completes its packet at once.
    if (!anyMixed)
        frames -= (mixedFrames_ + frames) % static_cast<std::uint64_t>(AudioFormat::kFramesPerPacket);
    if (frames > 0)
        mix(frames);
    scheduleTick();
}

void PulseSoundCapture::dropDeadInputs() {
    std::erase_if(inputs_, [](const auto& entry) {
        if (!entry.second->dead)
            return false;
        pa_stream_set_read_callback(entry.second->stream, nullptr, nullptr);
        pa_stream_set_state_callback(entry.second->stream, nullptr, nullptr);
        pa_stream_unref(entry.second->stream);
        return true;
    });
}

void PulseSoundCapture::mix(std::uint64_t frames) {
    dropDeadInputs();
    mix_.assign(2 * frames, 0.0f);
    for (auto& [index, input] : inputs_) {
        if (!input->mixed) {
            // Covered since it was left out; a stream silent for longer has paused, and its
            // next sound is new, not late.
            if (input->covered)
                input->covered = *input->covered + frames <= kMaxCoveredFrames ? std::optional(*input->covered + frames)
                                                                               : std::nullopt;
            continue;
        }
        const std::size_t taken = std::min(mix_.size(), input->queued.size());
        for (std::size_t i = 0; i < taken; ++i)
            mix_[i] += input->queued[i];
        input->queued.erase(input->queued.begin(), input->queued.begin() + static_cast<std::ptrdiff_t>(taken));
        if (taken < mix_.size()) {
            input->mixed = false; // fell behind: left out until it delivers again
            input->covered = (mix_.size() - taken) / 2;
        }
    }
    for (float& sample : mix_)
        sample = std::clamp(sample, -1.0f, 1.0f);
    // A frame reaches the mix about a fragment after it was played.
    const UptimeClock::time_point capture = *mixAnchor_ + durationOf(mixedFrames_) - kFragment;
    mixedFrames_ += frames;
    if (onBlock_)
        onBlock_(SoundBlock{mix_, static_cast<std::size_t>(frames), capture});
}

void PulseSoundCapture::scheduleTick() {
    pa_context* context = connection_->currentContext();
    if (!context || isStopped_)
        return;
    const pa_usec_t when = pa_rtclock_now() + kTickMicros;
    if (timer_) {
        pa_context_rttime_restart(context, timer_, when);
        return;
    }
    timer_ = pa_context_rttime_new(
        context, when,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* opaque) {
            static_cast<PulseSoundCapture*>(opaque)->tick();
        },
        this);
}

void PulseSoundCapture::teardown() {
    if (timer_) {
        connection_->api()->time_free(timer_);
        timer_ = nullptr;
    }
    std::vector<std::uint32_t> indexes;
    for (const auto& [index, input] : inputs_)
        indexes.push_back(index);
    for (const std::uint32_t index : indexes)
        removeInput(index);
    listings_.clear();
    if (pa_context* context = connection_->currentContext())
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
}

void PulseSoundCapture::eventArrived(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                                     void* opaque) {
    auto* self = static_cast<PulseSoundCapture*>(opaque);
    if (self->isStopped_ || (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
        return;
    const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
        self->removeInput(index);
        return;
    }
    if (const auto found = self->inputs_.find(index); found != self->inputs_.end() && !found->second->dead)
        return;
    if (pa_operation* operation = pa_context_get_sink_input_info(
            context, index,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* owner) {
                auto* capture = static_cast<PulseSoundCapture*>(owner);
                if (eol != 0 || !info || capture->isStopped_)
                    return;
                const std::optional<std::int32_t> pid = processOf(info->proplist);
                if (capture->wants(pid))
                    capture->addInput(info->index, pid, info->sink);
            },
            self))
        pa_operation_unref(operation);
}

std::optional<ListenSource> PulseSoundCapture::describe(const SoundSource& source) const {
    if (!source.pid)
        return ListenSource::wholeMac();
    // The name the system gives the process (at most 15 bytes); the number alone when unreadable.
    std::ifstream comm("/proc/" + std::to_string(*source.pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (!processRuns(*source.pid))
        return std::nullopt;
    return ListenSource::app(name.empty() ? "App " + std::to_string(*source.pid) : name);
}

} // namespace skarvo
