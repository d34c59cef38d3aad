// Output.cpp
#include "HostKit/PulseAudio/Output.hpp"

#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cmath>

namespace skarvo {
namespace {

// Copies what the caller needs out of the libpulse struct, since the struct and its strings are
// only valid during the callback. A null name or description becomes an empty string.
PulseAudioOutput::Sink sinkOf(const pa_sink_info* info) {
    PulseAudioOutput::Sink sink;
    sink.index = info->index;
    sink.name = info->name ? info->name : "";
    sink.description = info->description ? info->description : "";
    sink.volume = info->volume;
    sink.muted = info->mute != 0;
    return sink;
}

// Reply slot for requests that answer only yes or no. `ok` starts false, so a request that never
// completes reads as refused; callers check both `wait` and `ok`, because a finished operation may
// still have been turned down by the server.
struct Success {
    PulseConnection* connection = nullptr;
    bool ok = false;
    static void done(pa_context*, int success, void* self) {
        auto* reply = static_cast<Success*>(self);
        reply->ok = success != 0;
        reply->connection->signal();
    }
};

} // namespace

// Recovery is posted here and not in the constructor, because a weak reference to the output
// exists only once a shared_ptr owns it. The job holds it weakly, so a queued recovery does not
// keep the output alive.
std::shared_ptr<PulseAudioOutput> PulseAudioOutput::make(std::shared_ptr<MuteNotes> notes) {
    std::shared_ptr<PulseAudioOutput> output(new PulseAudioOutput(std::move(notes)));
    if (output->notes_)
        output->worker_->post([weak = std::weak_ptr(output)] {
            if (const std::shared_ptr<PulseAudioOutput> self = weak.lock())
                self->recoverStaleMutes();
        });
    return output;
}

PulseAudioOutput::PulseAudioOutput(std::shared_ptr<MuteNotes> notes)
    : notes_(std::move(notes)), connection_(std::make_unique<PulseConnection>("skarvo.audio", "Skarvo output")),
      worker_(std::make_unique<SerialWorker>("skarvo.mutes")) {
    // A server that comes back gets the subscription again, if anyone is listening, and the
    // sinks of a dead host's notes are looked for.
    connection_->onReady = [this] {
        // Clearing this lets subscribeLocked go ahead even if the new context happens to have the
        // old one's address.
        subscribed_ = nullptr; // a new context has asked for nothing yet
        if (listening_) {
            subscribeLocked(connection_->currentContext());
            followDefaultSink();
        }
        if (recovering_)
            scheduleRecovery();
    };
    connection_->onLost = [this] {
        // With no recovery pending there is nothing to retry, and once `closing_` is set the
        // worker may already be gone.
        if (!recovering_ || closing_)
            return;
        worker_->post([weak = weak_from_this()] {
            if (const std::shared_ptr<PulseAudioOutput> self = weak.lock())
                self->retryRecovery();
        });
    };
}

PulseAudioOutput::~PulseAudioOutput() {
    {
        const PulseConnection::Lock lock(*connection_);
        // Set under the loop's lock, so a callback either has posted before this or sees the flag
        // and leaves the worker alone. Only then may the worker be reset.
        closing_ = true;
    }
    // Jobs still queued hold only weak references: they find the output gone and do nothing.
    worker_.reset();
}

// Looks a sink up by name and waits for the answer. `reply` and `found` live on this stack frame,
// which is sound because `wait` returns only after the operation has ended or been cancelled. An
// unknown name yields none.
std::optional<PulseAudioOutput::Sink> PulseAudioOutput::sinkNamed(pa_context* context, const std::string& name) {
    std::optional<Sink> found;
    PulseReply<pa_sink_info> reply{connection_.get(), [&](const pa_sink_info* info) { found = sinkOf(info); }};
    if (!connection_->wait(pa_context_get_sink_info_by_name(context, name.c_str(), &PulseReply<pa_sink_info>::list, &reply)))
        return std::nullopt;
    return found;
}

// Takes two round trips: the server's default sink name, then that sink's details. A null context
// gives none, so callers can pass the result of `context()` straight in.
std::optional<PulseAudioOutput::Sink> PulseAudioOutput::defaultSink(pa_context* context) {
    if (!context)
        return std::nullopt;
    struct Server {
        PulseConnection* connection;
        std::string sinkName;
        static void done(pa_context*, const pa_server_info* info, void* self) {
            auto* reply = static_cast<Server*>(self);
            if (info && info->default_sink_name)
                reply->sinkName = info->default_sink_name;
            reply->connection->signal();
        }
    } server{connection_.get(), {}};
    if (!connection_->wait(pa_context_get_server_info(context, &Server::done, &server)) || server.sinkName.empty())
        return std::nullopt;
    return sinkNamed(context, server.sinkName);
}

HostAudioState PulseAudioOutput::state() {
    const PulseConnection::Lock lock(*connection_);
    const std::optional<Sink> sink = defaultSink(connection_->context());
    if (!sink)
        return HostAudioState::unavailable;
    HostAudioState state;
    state.outputName = sink->description;
    // The loudest channel decides: with the norm at 65536, a channel at 32768 reads as 0.5, and
    // one amplified to 98304 would be 1.5 and is reported as 1.0.
    state.level = std::min(1.0, static_cast<double>(pa_cvolume_max(&sink->volume)) / PA_VOLUME_NORM);
    state.isMuted = sink->muted;
    state.isAdjustable = true;
    state.canMute = true;
    return state;
}

bool PulseAudioOutput::setLevel(double level) {
    // NaN would pass through the clamp below unchanged, so non-finite levels are refused first.
    if (!std::isfinite(level))
        return false;
    const PulseConnection::Lock lock(*connection_);
    pa_context* context = connection_->context();
    std::optional<Sink> sink = defaultSink(context);
    if (!sink || sink->volume.channels == 0)
        return false;
    const auto volume = static_cast<pa_volume_t>(std::lround(std::clamp(level, 0.0, 1.0) * PA_VOLUME_NORM));
    // Scales so that the loudest channel lands on `volume` and the balance is kept. For level 0.5
    // the target is 32768: channels at 65536 and 32768 become 32768 and 16384.
    pa_cvolume_scale(&sink->volume, volume);
    Success reply{connection_.get()};
    return connection_->wait(
               pa_context_set_sink_volume_by_index(context, sink->index, &sink->volume, &Success::done, &reply)) &&
           reply.ok;
}

// Needs the loop's lock, and a thread other than the loop's, since it waits for the server's
// answer. True only when the server confirmed the change.
bool PulseAudioOutput::writeMute(std::uint32_t index, bool muted) {
    pa_context* context = connection_->context();
    if (!context)
        return false;
    Success reply{connection_.get()};
    return connection_->wait(pa_context_set_sink_mute_by_index(context, index, muted ? 1 : 0, &Success::done, &reply)) &&
           reply.ok;
}

// A lasting change by request: it leaves no note and is not registered with the temporary mutes,
// so nothing here undoes it.
bool PulseAudioOutput::setMuted(bool muted) {
    const PulseConnection::Lock lock(*connection_);
    const std::optional<Sink> sink = defaultSink(connection_->context());
    return sink && writeMute(sink->index, muted);
}

std::uint32_t PulseAudioOutput::defaultOutputID() {
    const PulseConnection::Lock lock(*connection_);
    const std::optional<Sink> sink = defaultSink(connection_->context());
    // Shifted by one because 0 is a valid sink index: sink 0 becomes device 1, and 0 is left to
    // mean no output.
    return sink ? sink->index + 1 : 0;
}

std::shared_ptr<TemporaryMute> PulseAudioOutput::muteTemporarily() {
    std::shared_ptr<TemporaryMute> taken;
    // Capturing `taken` by reference is fine because this call does not return before the job has
    // run.
    worker_->runAndWait([&] { taken = mute(); });
    return taken;
}

void PulseAudioOutput::beginTemporaryMute(MuteDone done) {
    // The strong reference keeps the output alive until `done` has been called. `done` receives
    // null when nothing was muted.
    worker_->post([self = shared_from_this(), done = std::move(done)] { done(self->mute()); });
}

std::shared_ptr<TemporaryMute> PulseAudioOutput::mute() {
    std::optional<Sink> sink;
    {
        // The lock covers only the lookup. Adding the note may wait on a file lock and the disk,
        // and holding the loop's lock meanwhile would stall the loop's thread.
        const PulseConnection::Lock lock(*connection_);
        sink = defaultSink(connection_->context());
    }
    if (!sink || sink->muted)
        return nullptr; // no output, or the user's own mute: nothing of ours to undo
    // The note comes first, so a crash right after muting finds it; without the note (the
    // settings lock held too long) the sink is not muted at all.
    if (notes_ && !notes_->add(sink->name))
        return nullptr;
    bool muted = false;
    {
        const PulseConnection::Lock lock(*connection_);
        // Mutes the sink found above, even if the default has moved since, so the muted sink and
        // the noted name stay the same one.
        muted = writeMute(sink->index, true);
    }
    // The sink was not confirmed muted, so the note just added is taken back and the caller gets
    // null.
    if (!muted) {
        if (notes_)
            notes_->remove(sink->name);
        return nullptr;
    }
    auto mute = std::make_shared<TemporaryMute>(
        sink->index + 1, [weak = weak_from_this(), index = sink->index, name = sink->name] {
            // Without the output the sink stays muted, and so does its note: the next start
            // unmutes it.
            const std::shared_ptr<PulseAudioOutput> self = weak.lock();
            if (!self)
                return;
            // On the worker the unmute runs directly. restoreTemporaryMutes depends on this: its
            // endAll runs on the worker, and a posted unmute would still be queued when the wait
            // ended.
            if (self->worker_->isCurrent()) {
                self->unmute(index, name);
                return;
            }
            self->worker_->post([weak, index, name] {
                if (const std::shared_ptr<PulseAudioOutput> output = weak.lock())
                    output->unmute(index, name);
            });
        });
    temporaryMutes_.add(mute);
    return mute;
}

// Unmutes by index first. If that fails, the sink is looked up by name, and only one found unmuted
// counts as done; when it cannot be found, the note stays for a later recovery.
void PulseAudioOutput::unmute(std::uint32_t index, const std::string& name) {
    bool unmuted = false;
    {
        const PulseConnection::Lock lock(*connection_);
        unmuted = writeMute(index, false);
        if (!unmuted)
            if (pa_context* context = connection_->context()) {
                // Gone from under its number, or unmuted by someone else: as good as done.
                const std::optional<Sink> sink = sinkNamed(context, name);
                unmuted = sink && !sink->muted;
            }
    }
    // A note stays while its sink may still be muted by us.
    if (unmuted && notes_)
        notes_->remove(name);
}

void PulseAudioOutput::restoreTemporaryMutes() {
    // Mutes still being taken are on the worker's queue ahead of this: they are ended too.
    worker_->runAndWait([this] { temporaryMutes_.endAll(); });
}

// Called from loop callbacks, where waiting for the server is impossible, so the pass itself is
// handed to the worker. `closing_` is checked first because the worker may be going away.
void PulseAudioOutput::scheduleRecovery() {
    if (closing_)
        return;
    worker_->post([weak = weak_from_this()] {
        if (const std::shared_ptr<PulseAudioOutput> self = weak.lock())
            self->recoverStaleMutes();
    });
}

// One recovery pass: unmute every noted sink that can be found, settle those notes and arrange for
// another look at the rest. With three stale notes and two sinks present, two are settled, the
// third keeps `recovering_` true, and the subscription reports when a sink appears.
void PulseAudioOutput::recoverStaleMutes() {
    const std::vector<std::string> stale = notes_ ? notes_->stale() : std::vector<std::string>();
    // Set before connecting, so that callbacks arriving during this pass already know a recovery
    // is under way.
    recovering_ = !stale.empty();
    if (stale.empty())
        return;
    std::vector<std::string> unmuted;
    bool connected = false;
    {
        const PulseConnection::Lock lock(*connection_);
        pa_context* context = connection_->context();
        connected = context != nullptr;
        if (context) {
            for (const std::string& name : stale)
                if (const std::optional<Sink> sink = sinkNamed(context, name))
                    if (!sink->muted || writeMute(sink->index, false))
                        unmuted.push_back(name);
            // Sinks yet to appear are looked at when the server says one has.
            if (unmuted.size() < stale.size())
                subscribeLocked(context);
        }
    }
    // Notes are settled after the loop's lock is released, as they may wait on the disk.
    for (const std::string& name : unmuted)
        notes_->settle(name);
    if (unmuted.size() == stale.size()) {
        recovering_ = false;
        return;
    }
    // Without a server, looked at again shortly; with one, when it says a sink has appeared
    // or when it goes away (then again shortly).
    if (!connected)
        retryRecovery();
}

void PulseAudioOutput::retryRecovery() {
    if (recoveryScheduled_)
        return;
    // However many failures ask for a retry, one timer is pending at a time. The flag is cleared
    // before the pass runs, so that pass can schedule the next.
    recoveryScheduled_ = true;
    worker_->postAfter(kRecoveryRetry, [weak = weak_from_this()] {
        if (const std::shared_ptr<PulseAudioOutput> self = weak.lock()) {
            self->recoveryScheduled_ = false;
            self->recoverStaleMutes();
        }
    });
}

// ----- observers -----

std::shared_ptr<AudioObservation> PulseAudioOutput::observe(std::function<void()> onChange) {
    std::uint64_t id = 0;
    std::size_t count = 0;
    {
        const std::lock_guard lock(observersMutex_);
        id = nextObserver_++;
        observers_[id] = std::move(onChange);
        count = observers_.size();
    }
    // Only the first observer starts the listening. It happens after observersMutex_ is released,
    // because the order is loop lock first, then observersMutex_: notify takes the mutex on the
    // loop's thread with the loop lock held, and the reverse order here could deadlock.
    if (count == 1)
        startListening();
    return std::make_shared<AudioObservation>([weak = weak_from_this(), id] {
        if (const std::shared_ptr<PulseAudioOutput> self = weak.lock())
            self->removeObserver(id);
    });
}

void PulseAudioOutput::removeObserver(std::uint64_t id) {
    bool last = false;
    {
        const std::lock_guard lock(observersMutex_);
        // Removing an id a second time erases nothing and so cannot stop the listening again.
        last = observers_.erase(id) == 1 && observers_.empty();
    }
    if (last)
        stopListening();
}

void PulseAudioOutput::startListening() {
    const PulseConnection::Lock lock(*connection_);
    {
        const std::lock_guard observersLock(observersMutex_);
        // Checked again under both locks: the observer may have left, or another thread may have
        // started listening, since the count was taken.
        if (observers_.empty() || listening_)
            return;
    }
    // Connecting first: a context that becomes ready here must not subscribe a second time.
    pa_context* context = connection_->context();
    listening_ = true;
    if (!context)
        return; // subscribed when a server turns up (onReady)
    if (const std::optional<Sink> sink = defaultSink(context)) {
        // Remembering the current default gives eventArrived an index to match, and lets
        // followDefaultSink ignore server events that leave the default as it was.
        observedIndex_ = sink->index;
        observedName_ = sink->name;
    }
    subscribeLocked(context);
}

// Asks for events at most once per context, whether observers or recovery need them. It does not
// wait for the reply, so it may also run on the loop's thread.
void PulseAudioOutput::subscribeLocked(pa_context* context) {
    if (!context || subscribed_ == context)
        return;
    pa_context_set_subscribe_callback(context, &PulseAudioOutput::eventArrived, this);
    if (pa_operation* operation = pa_context_subscribe(
            context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr)) {
        pa_operation_unref(operation);
        ++subscriptions_;
        subscribed_ = context;
    }
}

void PulseAudioOutput::stopListening() {
    const PulseConnection::Lock lock(*connection_);
    {
        const std::lock_guard observersLock(observersMutex_);
        // An observer added since the last one left keeps the subscription going.
        if (!observers_.empty() || !listening_)
            return;
    }
    listening_ = false;
    observedIndex_.reset();
    observedName_.clear();
    if (recovering_)
        return; // the sinks of a dead host's notes are still looked for
    subscribed_ = nullptr;
    // Uses the context as it stands, since connecting just to unsubscribe would be pointless.
    if (pa_context* context = connection_->currentContext(); context && connection_->isReady()) {
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        if (pa_operation* operation = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_NULL, nullptr, nullptr))
            pa_operation_unref(operation);
    }
}

// `type` packs the facility and the kind of event into one number, so each part is masked out and
// compared for equality. The sink facility and the "new" kind are both zero, and a plain bit test
// would miss them.
void PulseAudioOutput::eventArrived(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* opaque) {
    auto* self = static_cast<PulseAudioOutput*>(opaque);
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK && (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW &&
        self->recovering_)
        self->scheduleRecovery();
    // Recovery can hold the subscription open without observers; everything below is for observers
    // only.
    if (!self->listening_)
        return;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        self->followDefaultSink();
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK &&
               (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_CHANGE &&
               self->observedIndex_ == index) {
        self->notify();
    }
}

void PulseAudioOutput::followDefaultSink() {
    pa_context* context = connection_->currentContext();
    if (!context)
        return;
    // Two steps without waiting (this is the loop's thread): the server's default sink name,
    // then that sink's index; observers hear of a move only once the listeners follow it.
    struct Lookup {
        static void server(pa_context* context, const pa_server_info* info, void* opaque) {
            auto* self = static_cast<PulseAudioOutput*>(opaque);
            // Server events also come for other reasons; an unchanged default name ends the lookup
            // here without telling observers. `listening_` is checked again because listening may
            // have stopped while the reply was on its way.
            if (!info || !info->default_sink_name || !self->listening_ || self->observedName_ == info->default_sink_name)
                return;
            if (pa_operation* operation =
                    pa_context_get_sink_info_by_name(context, info->default_sink_name, &Lookup::sink, opaque))
                pa_operation_unref(operation);
        }
        static void sink(pa_context*, const pa_sink_info* info, int eol, void* opaque) {
            auto* self = static_cast<PulseAudioOutput*>(opaque);
            if (eol != 0 || !info || !self->listening_)
                return;
            self->observedIndex_ = info->index;
            self->observedName_ = info->name ? info->name : "";
            self->notify();
        }
    };
    // The output itself is passed as the callback data, not a local reply, because this function
    // returns before the answers arrive.
    if (pa_operation* operation = pa_context_get_server_info(context, &Lookup::server, this))
        pa_operation_unref(operation);
}

void PulseAudioOutput::notify() {
    // Callbacks are copied and then run without observersMutex_, so one may add or remove
    // observers without locking the mutex twice. An observer removed after the copy can still be
    // called once.
    std::vector<std::function<void()>> callbacks;
    {
        const std::lock_guard lock(observersMutex_);
        for (const auto& [id, callback] : observers_)
            callbacks.push_back(callback);
    }
    for (const std::function<void()>& callback : callbacks)
        callback();
}

} // namespace skarvo
