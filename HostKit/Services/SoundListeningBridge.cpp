// SoundListeningBridge.cpp
#include "HostKit/Services/SoundListeningBridge.hpp"

#include "HostKit/Executors/ClosablePoster.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"
#include "StreamCore/Audio/ListenLimits.hpp"
#include "StreamCore/Controls/RateLimit.hpp"

#include <asio/steady_timer.hpp>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace skarvo {
namespace {

// Runs one session's listening as a small state machine on the strand: requests set `wanted_`, a
// source wish sets `source_`, and both are reconciled with the running capture and mute. A start
// goes from `handle` through `startCapture` to `finishStart`, which takes the mute, reports the
// state and catches up with a source changed meanwhile. Callbacks from other threads are posted to
// the strand and work only if their generation number is still current, since `stop` and
// `undoMute` raise it. Packets flow through `passOn`, which keeps them back until the phone has
// heard that listening is on. Must be owned by a `shared_ptr`, because the callbacks rely on
// `weak_from_this`.
class ListeningCore final : public std::enable_shared_from_this<ListeningCore> {
public:
    // The parameter is moved into `strand_` first, so the poster and the timers are built from the
    // member. That relies on `strand_` being declared before them.
    ListeningCore(asio::any_io_executor strand, HostControlsBackend backend, ListeningBridge::Output output,
                  std::shared_ptr<const NanosClock> uptime)
        : strand_(std::move(strand)), toStrand_(strand_), backend_(std::move(backend)), output_(std::move(output)),
          uptime_(std::move(uptime)), heldTimer_(strand_), switchTimer_(strand_), muteGraceTimer_(strand_) {}

    void handle(const ListenRequest& request) {
        if (isStopped_)
            return;
        const UptimeClock::time_point now = uptime_->now();
        // The limit comes before anything else, so requests to stop spend tokens too. At 2 a
        // second with a burst of 4, a fifth request at the same instant is held for about half a
        // second.
        if (!limit_.allow(now)) {
            hold(request, now);
            return;
        }
        // An accepted request is newer than the held one, which must not run after it and undo it.
        // The timer may still fire, but then finds nothing to do.
        heldRequest_.reset();
        if (request.isOn) {
            // Pairing is asked about only when turning on; a request to stop goes through without
            // it. The check comes before `wanted_` changes, so a refused request leaves no wish
            // behind.
            if (output_.base.isStillPaired && !output_.base.isStillPaired()) {
                if (output_.base.refuseUnpaired)
                    output_.base.refuseUnpaired();
                return;
            }
            wanted_ = request;
            // With a capture already there, a repeated request can change only the mute, so the
            // sound goes on without a restart.
            if (!capture_) {
                startCapture();
                return;
            }
            if (isStarting_)
                return; // the start's completion applies what is wanted then
            updateMute();
            reportOnceMuted();
            return;
        }
        wanted_ = request;
        // Also ends a capture that is still starting: its late result carries an old generation
        // and is ignored. The report follows the stop, so it says off.
        stop();
        report();
    }

    void setSource(SoundSource source) {
        source_ = source;
        // A new wish ends the wait of a failed switch: it is tried at once.
        switchTimer_.cancel();
        switchDelay_ = SoundListeningBridgeFactory::kFirstSwitchRetry;
        // With no capture, or one still starting, recording the wish is enough: `startCapture`
        // reads `source_`, and `finishStart` ends by comparing it with what the capture was
        // started with.
        if (isStopped_ || !capture_ || isStarting_)
            return;
        applySource();
    }

    // Ends everything and gives the sound back. A second call, as when the bridge is stopped and
    // then destroyed, finds no capture and no mute left to undo.
    void shutdown() {
        isStopped_ = true;
        heldRequest_.reset();
        heldTimer_.cancel();
        stop();
        toStrand_.close();
    }

    // Refuses further requests and makes `passOn` drop packets, but leaves the capture and the
    // mute in place. `shutdown` must still follow to release them.
    void markStopped() {
        isStopped_ = true;
        heldRequest_.reset();
        heldTimer_.cancel();
    }

private:
    // Wraps `work` for a callback that may come on another thread: its arguments are copied into a
    // task posted to the strand. The core is held weakly, since it owns the capture that keeps
    // these callbacks and a strong pointer could form a cycle. If the core has gone, the arguments
    // are simply dropped, which is why `takeMute` doesn't use this.
    template <typename Work>
    auto onStrand(Work work) {
        return [weak = weak_from_this(), toStrand = toStrand_, work = std::move(work)](auto... arguments) {
            toStrand.post([weak, work, arguments...]() mutable {
                if (const std::shared_ptr<ListeningCore> self = weak.lock())
                    work(*self, std::move(arguments)...);
            });
        };
    }

    void hold(const ListenRequest& request, UptimeClock::time_point now) {
        const bool wasHeld = heldRequest_.has_value();
        heldRequest_ = request;
        if (wasHeld)
            return; // the retry already on its way takes the newest request
        // A negative wait is raised to zero. Should the timer fire before the limit's own clock
        // grants a token, `handle` holds the request again.
        heldTimer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::max(limit_.untilAllowed(now), std::chrono::duration<double>::zero())));
        heldTimer_.async_wait([weak = weak_from_this()](std::error_code error) {
            const std::shared_ptr<ListeningCore> self = weak.lock();
            if (error || !self || self->isStopped_)
                return;
            // Emptied before `handle` runs: if it were still set and the limit refused again,
            // `hold` would take a retry to be under way and arm no timer.
            if (std::optional<ListenRequest> held = std::exchange(self->heldRequest_, std::nullopt))
                self->handle(*held);
        });
    }

    // Creates the capture and asks it to start; the answer arrives later in `finishStart` or
    // `captureFailed`. A missing maker, a standard exception and a null capture all end alike,
    // with the wish cleared and a failure reported. Nothing retries, so the phone has to ask
    // again.
    void startCapture() {
        std::shared_ptr<SoundCapture> capture;
        try {
            if (backend_.makeSoundCapture)
                capture = backend_.makeSoundCapture();
        } catch (const std::exception&) {
            capture.reset();
        }
        if (!capture) {
            wanted_ = ListenRequest{false, false};
            reportState(ListenState::failed(ListenFailure::encoderFailed));
            return;
        }
        const std::uint64_t generation = ++generation_;
        capture_ = capture;
        // Remembers what this start was given, so that `applySource` can tell later whether the
        // wish has moved on.
        captureSource_ = source_;
        isStarting_ = true;
        capture->start(
            source_,
            onStrand([generation](ListeningCore& self, AudioPacket packet) { self.passOn(std::move(packet), generation); }),
            onStrand([generation](ListeningCore& self, std::exception_ptr) { self.captureFailed(generation); }),
            onStrand([generation](ListeningCore& self, SoundCapture::Result result) {
                if (const auto* source = std::get_if<ListenSource>(&result))
                    self.finishStart(*source, generation);
                else
                    self.captureFailed(generation);
            }));
    }

    void finishStart(const ListenSource& source, std::uint64_t generation) {
        if (generation != generation_ || !capture_)
            return;
        // `markStopped` can come while the start is under way and leaves the capture running, so
        // it is ended here.
        if (isStopped_ || !wanted_.isOn) {
            stop();
            return;
        }
        // Cleared first, because `updateMute` takes no mute and `report` says off while a start is
        // pending. The source is compared last, once the state of the started capture has been
        // dealt with.
        isStarting_ = false;
        listenSource_ = source;
        updateMute();
        reportOnceMuted();
        applySource();
    }

    // Serves both a failed start and a capture that breaks later. `stop` raises the generation, so
    // a second failure from the same capture is not reported again.
    void captureFailed(std::uint64_t generation) {
        if (generation != generation_ || isStopped_)
            return;
        wanted_ = ListenRequest{false, false};
        stop();
        reportState(ListenState::failed(ListenFailure::captureFailed));
    }

    // Packets that arrive before the start's result are dropped, since the phone has not yet been
    // told the source and format.
    void passOn(AudioPacket packet, std::uint64_t generation) {
        if (generation != generation_ || isStarting_ || isStopped_ || !capture_)
            return;
        if (awaitingMute_) {
            heldPackets_.push_back(std::move(packet)); // sent right after the state that says on
            return;
        }
        if (output_.sendAudio)
            output_.sendAudio(std::move(packet));
    }

    // Allows one source change at a time. If B is asked for while A plays, and C while B is
    // pending, C waits in `source_`; when B succeeds, `switchFinished` calls here again and the
    // capture moves on to C.
    void applySource() {
        if (!capture_ || isChangingSource_ || switchWaiting_)
            return;
        if (captureSource_ && *captureSource_ == source_)
            return;
        const std::optional<SoundSource> previous = captureSource_;
        const std::uint64_t generation = generation_;
        // Set before the answer is known; `previous` travels with the callback so that a failure
        // can put it back.
        captureSource_ = source_;
        isChangingSource_ = true;
        capture_->change(source_, onStrand([generation, previous](ListeningCore& self, SoundCapture::Result result) {
                             self.switchFinished(std::move(result), generation, previous);
                         }));
    }

    void switchFinished(SoundCapture::Result result, std::uint64_t generation, std::optional<SoundSource> previous) {
        // A stop has already reset the switching flags, and they may now belong to a newer
        // capture, so a late answer leaves them alone.
        if (generation != generation_)
            return;
        isChangingSource_ = false;
        if (const auto* source = std::get_if<ListenSource>(&result)) {
            switchDelay_ = SoundListeningBridgeFactory::kFirstSwitchRetry;
            listenSource_ = *source;
            report();
            applySource();
            return;
        }
        // The capture is taken to be on its earlier source still. If the wish has gone back to
        // that one meanwhile, nothing is left to switch.
        captureSource_ = previous;
        if (captureSource_ && *captureSource_ == source_)
            return;
        // Failed while the wish still differs: try again later, each time waiting twice as long.
        switchWaiting_ = true;
        switchTimer_.expires_after(switchDelay_);
        // Successive failures wait 0.5, 1, 2, 4, 8 and 16 seconds, then 30, as twice 16 would pass
        // the upper bound. A successful switch or a stop starts again at 0.5.
        switchDelay_ = std::min(switchDelay_ * 2, std::chrono::milliseconds(SoundListeningBridgeFactory::kLastSwitchRetry));
        switchTimer_.async_wait([weak = weak_from_this(), generation](std::error_code error) {
            const std::shared_ptr<ListeningCore> self = weak.lock();
            if (!self)
                return;
            self->switchWaiting_ = false;
            if (error || generation != self->generation_ || self->isStopped_)
                return;
            self->applySource();
        });
    }

    // Returns to the state before any capture, without reporting; callers set `wanted_` and report
    // where the phone should hear of it. The generation is raised first, so whatever the capture
    // still delivers counts as late. Packets held for a pending report are discarded by the next
    // report that says off.
    void stop() {
        ++generation_;
        if (capture_) {
            capture_->stop();
            capture_.reset();
        }
        isStarting_ = false;
        captureSource_.reset();
        isChangingSource_ = false;
        switchWaiting_ = false;
        switchTimer_.cancel();
        switchDelay_ = SoundListeningBridgeFactory::kFirstSwitchRetry;
        listenSource_.reset();
        undoMute();
    }

    // Brings the mute in line with `wanted_` and may be called repeatedly: a mute held or under
    // way is kept, while one that failed earlier is tried again. Without an audio output nothing
    // is muted.
    void updateMute() {
        const bool wanted = wanted_.isOn && wanted_.mutesMac && capture_ && !isStarting_;
        if (!wanted || !backend_.audio) {
            undoMute();
            return;
        }
        if (!mute_ && !isMuting_)
            takeMute();
        if (!observation_)
            observation_ = backend_.audio->observe(onStrand([](ListeningCore& self) { self.outputDidChange(); }));
    }

    // The output mutes on its own thread (a note is written first, which may wait for a file
    // lock); the answer comes back here. A mute that lands after it stopped being wanted is
    // given back at once, also when the bridge is gone by then.
    void takeMute() {
        isMuting_ = true;
        const std::uint64_t generation = ++muteGeneration_;
        backend_.audio->beginTemporaryMute(
            [weak = weak_from_this(), toStrand = toStrand_, generation](std::shared_ptr<TemporaryMute> mute) {
                // The mute must be given back even when nobody is left to own it, so each path
                // restores it: a stale generation in `muteTaken`, a core gone before the task
                // runs, or a poster already closed.
                const bool posted = toStrand.post([weak, generation, mute] {
                    if (const std::shared_ptr<ListeningCore> self = weak.lock())
                        self->muteTaken(mute, generation);
                    else if (mute)
                        mute->restore();
                });
                if (!posted && mute)
                    mute->restore(); // the bridge has ended
            });
    }

    void muteTaken(std::shared_ptr<TemporaryMute> mute, std::uint64_t generation) {
        // `isMuting_` is left alone here, since it may describe a newer mute that is still being
        // taken. A null `mute` means the output could not be muted.
        if (generation != muteGeneration_) {
            if (mute)
                mute->restore(); // undone or replaced meanwhile
            return;
        }
        isMuting_ = false;
        mute_ = std::move(mute);
        if (awaitingMute_) {
            awaitingMute_ = false;
            muteGraceTimer_.cancel();
            report();
            return;
        }
        // The phone was told "muted" while the mute was being taken; it hears otherwise.
        if (!mute_ && !(backend_.audio && backend_.audio->state().isMuted))
            report();
    }

    // Reports once the mute under way has landed, so the state tells how it went, but no later
    // than a short grace: a mute held up (its note waits for another process's lock) must not
    // hold up listening, and a failed one is reported when it fails.
    void reportOnceMuted() {
        if (!isMuting_) {
            report();
            return;
        }
        awaitingMute_ = true;
        muteGraceTimer_.expires_after(SoundListeningBridgeFactory::kMuteGrace);
        muteGraceTimer_.async_wait([weak = weak_from_this(), generation = muteGeneration_](std::error_code error) {
            const std::shared_ptr<ListeningCore> self = weak.lock();
            // Cancelling doesn't recall a wait that has already expired and is queued. `muteTaken`
            // clears `awaitingMute_` without raising the generation, so both are checked to avoid
            // a second report.
            if (error || !self || generation != self->muteGeneration_ || !self->awaitingMute_)
                return;
            self->awaitingMute_ = false;
            self->report();
        });
    }

    void undoMute() {
        ++muteGeneration_; // a mute still being taken is given back when it lands
        isMuting_ = false;
        awaitingMute_ = false;
        muteGraceTimer_.cancel();
        if (observation_) {
            observation_->invalidate();
            observation_.reset();
        }
        if (mute_) {
            mute_->restore();
            mute_.reset();
        }
    }

    // Follows the default output: if the muted output is 5 and 8 becomes the default, 5 gets its
    // sound back and a new mute is asked for. Packets are held again until that mute lands or the
    // grace ends. Notices that arrive while no mute is held are ignored.
    void outputDidChange() {
        if (isStopped_ || !mute_ || !backend_.audio)
            return;
        if (backend_.audio->defaultOutputID() == mute_->outputID())
            return; // the level or mute of the same output: nothing to follow
        mute_->restore();
        mute_.reset();
        takeMute();
        reportOnceMuted();
    }

    // Builds the state from what is true now. Without a started capture, the untouched
    // `ListenState` goes out as off. If a wanted mute failed, the output's own state decides, so
    // an output the user had muted is still told as muted.
    void report() {
        ListenState state;
        if (capture_ && !isStarting_) {
            state.isOn = true;
            state.source = listenSource_;
            state.format = capture_->format();
            if (!wanted_.mutesMac)
                state.isMacMuted = false;
            else if (mute_ || isMuting_)
                state.isMacMuted = true; // muted, or being muted
            else
                state.isMacMuted = backend_.audio && backend_.audio->state().isMuted;
        }
        reportState(state);
    }

    // The order matters: the application hears first, then the phone, and only then do held
    // packets go out, so no audio overtakes the state that announces it. A state that is off
    // discards them.
    void reportState(const ListenState& state) {
        if (output_.base.report)
            output_.base.report(HostEvent{HostEvent::ListeningChanged{state}});
        if (output_.base.send)
            output_.base.send(ControlMessage{ControlMessage::ListenState{state}});
        std::vector<AudioPacket> held = std::exchange(heldPackets_, {});
        if (state.isOn && output_.sendAudio)
            for (AudioPacket& packet : held)
                output_.sendAudio(std::move(packet));
    }

    asio::any_io_executor strand_;
    // How the capture's and the output's threads reach the strand: closed as the bridge ends,
    // so that what they answer later neither posts to a strand whose context may have gone nor
    // holds a copy of it on their threads.
    ClosablePoster toStrand_;
    HostControlsBackend backend_;
    ListeningBridge::Output output_;
    std::shared_ptr<const NanosClock> uptime_;
    RateLimit limit_{ListenLimits::perSecond, ListenLimits::burst};
    std::optional<ListenRequest> heldRequest_;
    asio::steady_timer heldTimer_;
    ListenRequest wanted_{false, false};
    SoundSource source_ = SoundSource::wholeMac();
    // Set from the moment a start is asked for, so code that needs a running capture also checks
    // `isStarting_`.
    std::shared_ptr<SoundCapture> capture_;
    std::uint64_t generation_ = 0;
    bool isStarting_ = false;
    // The source the capture was last told to use, while `source_` is the one wished for; a
    // difference between them is what triggers a switch.
    std::optional<SoundSource> captureSource_;
    bool isChangingSource_ = false;
    bool switchWaiting_ = false;
    asio::steady_timer switchTimer_;
    std::chrono::milliseconds switchDelay_ = SoundListeningBridgeFactory::kFirstSwitchRetry;
    // What the capture answered it is playing, kept for reports; it changes only when a start or
    // switch succeeds, or on a stop.
    std::optional<ListenSource> listenSource_;
    std::shared_ptr<TemporaryMute> mute_;
    bool isMuting_ = false;     // a mute asked of the output, not answered yet
    bool awaitingMute_ = false; // a report waits for it
    std::vector<AudioPacket> heldPackets_; // captured while the report waits
    // Separate from `generation_`, because a mute can be replaced within one capture when the
    // default output changes.
    std::uint64_t muteGeneration_ = 0;
    asio::steady_timer muteGraceTimer_;
    std::shared_ptr<AudioObservation> observation_;
    bool isStopped_ = false;
};

// Forwards the session's calls to the core, which is a separate shared object so that a task
// already running on the strand can keep it alive. Destruction therefore has to shut the core down
// explicitly rather than count on its release.
class SoundListeningBridge final : public ListeningBridge {
public:
    explicit SoundListeningBridge(std::shared_ptr<ListeningCore> core) : core_(std::move(core)) {}
    // A bridge released without being stopped gives the desktop its sound back all the same.
    ~SoundListeningBridge() override { core_->shutdown(); }

    void handle(const ListenRequest& request) override { core_->handle(request); }
    void useWholeMac() override { core_->setSource(SoundSource::wholeMac()); }
    void setSource(const SoundSource& source) override { core_->setSource(source); }
    void prepareToStop() override { core_->markStopped(); }
    void stop() override { core_->shutdown(); }

private:
    std::shared_ptr<ListeningCore> core_;
};

} // namespace

SoundListeningBridgeFactory::SoundListeningBridgeFactory(std::shared_ptr<const NanosClock> uptime)
    : uptime_(uptime ? std::move(uptime) : std::make_shared<MonotonicClock>()) {}

// Each bridge gets its own core and so its own rate limit; only the clock is shared between
// sessions.
std::unique_ptr<ListeningBridge> SoundListeningBridgeFactory::make(asio::any_io_executor strand,
                                                                  HostControlsBackend backend,
                                                                  ListeningBridge::Output output) {
    return std::make_unique<SoundListeningBridge>(
        std::make_shared<ListeningCore>(std::move(strand), std::move(backend), std::move(output), uptime_));
}

} // namespace skarvo
