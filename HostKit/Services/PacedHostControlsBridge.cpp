// PacedHostControlsBridge.cpp
#include "HostKit/Services/PacedHostControlsBridge.hpp"

#include "HostKit/Executors/ClosablePoster.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"
#include "StreamCore/Controls/HostControlLimits.hpp"
#include "StreamCore/Controls/RateLimit.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <deque>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

namespace skarvo {
namespace {

// The bridge's own queue for calls into the backend: a strand of the backend's threads, with the
// threads themselves when they are the factory's own. A copy of the strand left in a handler on
// another context (a session's strand torn down with its engine) keeps the threads, and so the
// strand's service, alive until it goes; the strand is a later member, so it goes first.
struct BackendQueue {
    std::shared_ptr<asio::thread_pool> threads;
    asio::strand<asio::any_io_executor> calls;
};

class ControlsCore final : public std::enable_shared_from_this<ControlsCore> {
public:
    ControlsCore(asio::any_io_executor strand, asio::any_io_executor backendCalls,
                 std::shared_ptr<asio::thread_pool> backendThreads, HostControlsBackend backend, BridgeOutput output,
                 std::shared_ptr<const NanosClock> uptime)
        : strand_(std::move(strand)), toStrand_(strand_),
          queue_{std::move(backendThreads), asio::make_strand(std::move(backendCalls))},
          backend_(std::move(backend)), output_(std::move(output)),
          uptime_(std::move(uptime)), pushTimer_(strand_), levelTimer_(strand_) {}
    // Runs on whichever thread lets the core go last, once no handler of the strand holds it, so
    // nothing here races the strand. The backend's threads stop posting to the strand, whose
    // context may go right after; a core let go without being stopped (its session never closed:
    // the engine stopped first) still has its observer in the output, which is ended on the queue.
    ~ControlsCore() {
        toStrand_.close();
        if (observation_)
            asio::post(queue_.calls, [observation = std::move(observation_)] { observation->invalidate(); });
    }

    void startObserving() {
        if (isStopped_ || isObserving_ || !backend_.audio)
            return;
        isObserving_ = true;
        // The output calls from its own thread; the push is scheduled on the strand, and not at
        // all once this bridge is gone. Registering may wait on the sound server.
        offStrand(
            [audio = backend_.audio, toStrand = toStrand_, weak = weak_from_this()] {
                return audio->observe([toStrand, weak] {
                    toStrand.post([weak] {
                        if (const auto self = weak.lock())
                            self->schedulePush();
                    });
                });
            },
            [queue = queue_](ControlsCore* self, std::shared_ptr<AudioObservation> observation) {
                if (!self || self->isStopped_) {
                    asio::post(queue.calls, [observation] { observation->invalidate(); });
                    return;
                }
                self->observation_ = std::move(observation);
            });
    }

    void handle(const HostControl& control) {
        if (isStopped_)
            return;
        const UptimeClock::time_point now = uptime_->now();
        if (!limit_.allow(now)) {
            if (const auto* volume = std::get_if<HostControl::SetVolume>(&control.value))
                holdLevel(volume->level, now);
            // Reported behind the controls still with the backend, so events keep their order.
            offStrand([] { return HostControlOutcome::rateLimited; },
                      [control](ControlsCore* self, HostControlOutcome outcome) {
                          if (self && !self->isStopped_)
                              self->report(control, outcome);
                      });
            return;
        }
        if (output_.isStillPaired && !output_.isStillPaired()) {
            // Nothing is applied and nothing reported; the token stays spent.
            if (output_.refuseUnpaired)
                output_.refuseUnpaired();
            return;
        }
        if (control.kind() == HostControl::Kind::setVolume)
            pendingLevel_.reset(); // a level that comes directly supersedes one held back
        offStrand([backend = backend_, control] { return apply(backend, control); },
                  [control](ControlsCore* self, HostControlOutcome outcome) {
                      if (self && !self->isStopped_)
                          self->applied(control, outcome);
                  });
        // The push is timed from the control, not from its outcome: its read queues behind
        // this control and ahead of a held level due later, however long the output takes.
        if (control.kind() != HostControl::Kind::media)
            schedulePush();
    }

    void pushState(std::function<void()> sent = nullptr) {
        if (isStopped_)
            return;
        // `sent` is the session's and holds its strand: it waits here, never in the queue's work,
        // which may end after the strand's context has gone. Results come back in the order the
        // pushes were asked for, so the oldest one waiting is this push's.
        const bool tellsSent = sent != nullptr;
        if (sent)
            waitingForSent_.push_back(std::move(sent));
        offStrand([audio = backend_.audio] { return audio ? audio->state() : HostAudioState::unavailable; },
                  [tellsSent](ControlsCore* self, const HostAudioState& state) {
                      if (!self)
                          return;
                      self->sendIfChanged(state.sanitized());
                      if (tellsSent)
                          self->stateSent();
                  });
    }

    // On the strand, as the session ends. Never from the bridge's destructor, which may run on the
    // server's thread while the strand's handlers still run (the engine stopped before the session
    // could close): what stop() writes, they read.
    void stop() {
        if (isStopped_)
            return;
        isStopped_ = true;
        // The observer stays registered until invalidated; dropping the handle alone would
        // leave it in the output. Ending it waits on the output like any other call.
        if (observation_)
            asio::post(queue_.calls, [observation = std::move(observation_)] { observation->invalidate(); });
        observation_.reset();
        pendingLevel_.reset();
        pushTimer_.cancel();
        levelTimer_.cancel();
    }

private:
    // Runs `work` on the bridge's queue and hands its result to `done` on the strand, with the
    // bridge, or null once the bridge is gone (on the queue when the bridge went before the work
    // ended, since its strand may have gone with it). The queue holds only what `work` took and
    // this bridge weakly, so the bridge is never released on the queue's threads.
    template <typename Work, typename Done>
    void offStrand(Work work, Done done) {
        asio::post(queue_.calls, [work = std::move(work), done = std::move(done), toStrand = toStrand_,
                            weak = weak_from_this()]() mutable {
            auto result = work();
            auto back = std::make_shared<std::pair<Done, decltype(result)>>(std::move(done), std::move(result));
            if (!toStrand.post([back, weak] {
                    const auto self = weak.lock();
                    back->first(self.get(), std::move(back->second));
                }))
                back->first(nullptr, std::move(back->second));
        });
    }

    // On the bridge's queue: the control applied to the backend.
    static HostControlOutcome apply(const HostControlsBackend& backend, const HostControl& control) {
        AudioOutput* audio = backend.audio.get();
        switch (control.kind()) {
        case HostControl::Kind::setVolume: {
            const std::optional<double> level = HostControlLimits::level(std::get<HostControl::SetVolume>(control.value).level);
            if (!audio || !level || !audio->setLevel(*level))
                return HostControlOutcome::notAdjustable;
            unmuteAfter(*audio, *level);
            return HostControlOutcome::applied;
        }
        case HostControl::Kind::stepVolume: {
            if (!audio)
                return HostControlOutcome::notAdjustable;
            const double level = audio->state().levelAfterStep(std::get<HostControl::StepVolume>(control.value).up);
            if (!audio->setLevel(level))
                return HostControlOutcome::notAdjustable;
            unmuteAfter(*audio, level);
            return HostControlOutcome::applied;
        }
        case HostControl::Kind::setMuted:
            return audio && audio->setMuted(std::get<HostControl::SetMuted>(control.value).muted)
                       ? HostControlOutcome::applied
                       : HostControlOutcome::notAdjustable;
        case HostControl::Kind::media:
            return backend.mediaKeys && backend.mediaKeys->press(std::get<HostControl::Media>(control.value).key)
                       ? HostControlOutcome::applied
                       : HostControlOutcome::notPermitted;
        }
        return HostControlOutcome::notAdjustable;
    }

    // Turning the volume up is meant to be heard; a level of 0 leaves the mute as it is.
    static void unmuteAfter(AudioOutput& audio, double level) {
        if (level > 0 && audio.state().isMuted)
            audio.setMuted(false);
    }

    // Back on the strand with what the backend made of a control. A media key changes nothing
    // the phone is told of; a key not allowed is told.
    void applied(const HostControl& control, HostControlOutcome outcome) {
        report(control, outcome);
        if (control.kind() == HostControl::Kind::media && outcome == HostControlOutcome::notPermitted)
            send(ControlMessage{ControlMessage::Error{HostError::mediaKeysNotPermitted()}});
    }

    void stateSent() {
        const std::function<void()> sent = std::move(waitingForSent_.front());
        waitingForSent_.pop_front();
        sent();
    }

    void sendIfChanged(const HostAudioState& state) {
        if (isStopped_ || (lastSent_ && *lastSent_ == state))
            return;
        lastSent_ = state;
        send(ControlMessage{ControlMessage::HostAudio{state}});
    }

    // The latest refused level waits for the next token; one wake-up serves however many come.
    void holdLevel(double level, UptimeClock::time_point now) {
        const bool wasEmpty = !pendingLevel_;
        pendingLevel_ = level;
        if (!wasEmpty)
            return;
        levelTimer_.expires_after(std::chrono::ceil<std::chrono::nanoseconds>(limit_.untilAllowed(now)));
        levelTimer_.async_wait([weak = weak_from_this()](const asio::error_code& error) {
            if (error)
                return;
            if (const auto self = weak.lock())
                self->applyPendingLevel();
        });
    }

    void applyPendingLevel() {
        if (isStopped_ || !pendingLevel_)
            return; // stopped, or a direct level took its place
        const double level = *std::exchange(pendingLevel_, std::nullopt);
        handle(HostControl{HostControl::SetVolume{level}});
    }

    void schedulePush() {
        if (isStopped_ || pushScheduled_)
            return;
        pushScheduled_ = true;
        pushTimer_.expires_after(PacedHostControlsBridgeFactory::kPushDelay);
        pushTimer_.async_wait([weak = weak_from_this()](const asio::error_code& error) {
            if (error)
                return;
            if (const auto self = weak.lock()) {
                self->pushScheduled_ = false;
                self->pushState();
            }
        });
    }

    void report(const HostControl& control, HostControlOutcome outcome) {
        if (output_.report)
            output_.report(HostEvent{HostEvent::HostControlApplied{control, outcome}});
    }
    void send(ControlMessage message) {
        if (output_.send)
            output_.send(std::move(message));
    }

    asio::any_io_executor strand_;
    ClosablePoster toStrand_;
    BackendQueue queue_;
    HostControlsBackend backend_;
    BridgeOutput output_;
    std::shared_ptr<const NanosClock> uptime_;
    RateLimit limit_{HostControlLimits::perSecond, HostControlLimits::burst};
    bool isObserving_ = false;
    std::shared_ptr<AudioObservation> observation_;
    std::optional<HostAudioState> lastSent_;
    std::deque<std::function<void()>> waitingForSent_; // pushes' `sent`, oldest first
    bool pushScheduled_ = false;
    std::optional<double> pendingLevel_;
    bool isStopped_ = false;
    asio::steady_timer pushTimer_;
    asio::steady_timer levelTimer_;
};

// The session holds this; its scheduled work holds the core weakly, so a bridge let go leaves
// nothing behind: the core ends with the last handler of the strand that still runs it, and the
// bridge's destructor touches nothing of it.
class PacedHostControlsBridge final : public HostControlsBridge {
public:
    explicit PacedHostControlsBridge(std::shared_ptr<ControlsCore> core) : core_(std::move(core)) {}

    void startObserving() override { core_->startObserving(); }
    void pushFirstState(std::function<void()> sent) override { core_->pushState(std::move(sent)); }
    void handle(const HostControl& control) override { core_->handle(control); }
    void pushState() override { core_->pushState(); }
    void stop() override { core_->stop(); }

private:
    std::shared_ptr<ControlsCore> core_;
};

} // namespace

PacedHostControlsBridgeFactory::PacedHostControlsBridgeFactory(std::shared_ptr<const NanosClock> uptime,
                                                               std::optional<asio::any_io_executor> backend)
    : uptime_(uptime ? std::move(uptime) : std::make_shared<MonotonicClock>()) {
    if (backend) {
        backend_ = std::move(*backend);
        return;
    }
    // The last holder of the threads may be a handler running on them (a result handed back
    // after its bridge and the factory went). A pool cannot join its own thread, and the handler
    // still reads the pool as it unwinds, so such a last release ends the pool from a thread of
    // its own, which waits for the handler to finish first.
    const auto endPool = [](asio::thread_pool* pool) {
        if (pool->get_executor().running_in_this_thread())
            std::thread([pool] { delete pool; }).detach();
        else
            delete pool;
    };
    backendThreads_ = std::shared_ptr<asio::thread_pool>(new asio::thread_pool(kBackendThreads), endPool);
    backend_ = backendThreads_->get_executor();
}

std::unique_ptr<HostControlsBridge> PacedHostControlsBridgeFactory::make(asio::any_io_executor strand,
                                                                        HostControlsBackend backend,
                                                                        BridgeOutput output) {
    return std::make_unique<PacedHostControlsBridge>(std::make_shared<ControlsCore>(
        std::move(strand), backend_, backendThreads_, std::move(backend), std::move(output), uptime_));
}

} // namespace skarvo
