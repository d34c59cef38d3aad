// PacedHostControlsBridge.cpp
#include "HostKit/Services/PacedHostControlsBridge.hpp"

#include "HostKit/Platform/MonotonicClock.hpp"
#include "StreamCore/Controls/HostControlLimits.hpp"
#include "StreamCore/Controls/RateLimit.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <optional>
#include <utility>

namespace skarvo {
namespace {

class ControlsCore final : public std::enable_shared_from_this<ControlsCore> {
public:
    ControlsCore(asio::any_io_executor strand, asio::any_io_executor keys, std::shared_ptr<asio::thread_pool> keyThread,
                 HostControlsBackend backend, BridgeOutput output, std::shared_ptr<const NanosClock> uptime)
        : strand_(std::move(strand)), keys_(std::move(keys)), keyThread_(std::move(keyThread)),
          backend_(std::move(backend)), output_(std::move(output)), uptime_(std::move(uptime)), pushTimer_(strand_),
          levelTimer_(strand_) {}

    void startObserving() {
        if (isStopped_ || observation_ || !backend_.audio)
            return;
        // The output calls from its own thread; the push is scheduled on the strand, and not at
        // all once this bridge is gone.
        observation_ = backend_.audio->observe([strand = strand_, weak = weak_from_this()] {
            asio::post(strand, [weak] {
                if (const auto self = weak.lock())
                    self->schedulePush();
            });
        });
    }

    void handle(const HostControl& control) {
        if (isStopped_)
            return;
        const UptimeClock::time_point now = uptime_->now();
        if (!limit_.allow(now)) {
            if (const auto* volume = std::get_if<HostControl::SetVolume>(&control.value))
                holdLevel(volume->level, now);
            report(control, HostControlOutcome::rateLimited);
            return;
        }
        if (output_.isStillPaired && !output_.isStillPaired()) {
            // Nothing is applied and nothing reported; the token stays spent.
            if (output_.refuseUnpaired)
                output_.refuseUnpaired();
            return;
        }
        switch (control.kind()) {
        case HostControl::Kind::setVolume:
            pendingLevel_.reset(); // a level that comes directly supersedes one held back
            break;
        case HostControl::Kind::stepVolume:
        case HostControl::Kind::setMuted: break;
        case HostControl::Kind::media: pressMediaKey(control); return;
        }
        report(control, apply(control));
        schedulePush();
    }

    void pushState() {
        if (isStopped_)
            return;
        const HostAudioState state = (backend_.audio ? backend_.audio->state() : HostAudioState::unavailable).sanitized();
        if (lastSent_ && *lastSent_ == state)
            return;
        lastSent_ = state;
        send(ControlMessage{ControlMessage::HostAudio{state}});
    }

    void stop() {
        isStopped_ = true;
        // The observer stays registered until invalidated; dropping the handle alone would
        // leave it in the output.
        if (observation_)
            observation_->invalidate();
        observation_.reset();
        pendingLevel_.reset();
        pushTimer_.cancel();
        levelTimer_.cancel();
    }

private:
    HostControlOutcome apply(const HostControl& control) {
        AudioOutput* audio = backend_.audio.get();
        if (!audio)
            return HostControlOutcome::notAdjustable;
        switch (control.kind()) {
        case HostControl::Kind::setVolume: {
            const std::optional<double> level = HostControlLimits::level(std::get<HostControl::SetVolume>(control.value).level);
            if (!level || !audio->setLevel(*level))
                return HostControlOutcome::notAdjustable;
            unmuteAfter(*level);
            return HostControlOutcome::applied;
        }
        case HostControl::Kind::stepVolume: {
            const double level = audio->state().levelAfterStep(std::get<HostControl::StepVolume>(control.value).up);
            if (!audio->setLevel(level))
                return HostControlOutcome::notAdjustable;
            unmuteAfter(level);
            return HostControlOutcome::applied;
        }
        case HostControl::Kind::setMuted:
            return audio->setMuted(std::get<HostControl::SetMuted>(control.value).muted) ? HostControlOutcome::applied
                                                                                         : HostControlOutcome::notAdjustable;
        case HostControl::Kind::media: break;
        }
        return HostControlOutcome::notAdjustable;
    }

    // Turning the volume up is meant to be heard; a level of 0 leaves the mute as it is.
    void unmuteAfter(double level) {
        if (level > 0 && backend_.audio->state().isMuted)
            backend_.audio->setMuted(false);
    }

    void pressMediaKey(const HostControl& control) {
        const MediaKey key = std::get<HostControl::Media>(control.value).key;
        asio::post(keys_, [keys = backend_.mediaKeys, strand = strand_,
                           weak = weak_from_this(), control, key] {
            const bool pressed = keys && keys->press(key);
            asio::post(strand, [weak, control, pressed] {
                if (const auto self = weak.lock())
                    self->mediaKeyPressed(control, pressed);
            });
        });
    }

    void mediaKeyPressed(const HostControl& control, bool pressed) {
        if (isStopped_)
            return;
        report(control, pressed ? HostControlOutcome::applied : HostControlOutcome::notPermitted);
        if (!pressed)
            send(ControlMessage{ControlMessage::Error{HostError::mediaKeysNotPermitted()}});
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
    asio::any_io_executor keys_;
    std::shared_ptr<asio::thread_pool> keyThread_;
    HostControlsBackend backend_;
    BridgeOutput output_;
    std::shared_ptr<const NanosClock> uptime_;
    RateLimit limit_{HostControlLimits::perSecond, HostControlLimits::burst};
    std::shared_ptr<AudioObservation> observation_;
    std::optional<HostAudioState> lastSent_;
    bool pushScheduled_ = false;
    std::optional<double> pendingLevel_;
    bool isStopped_ = false;
    asio::steady_timer pushTimer_;
    asio::steady_timer levelTimer_;
};

// The session holds this; its scheduled work holds the core weakly, so a bridge let go leaves
// nothing behind.
class PacedHostControlsBridge final : public HostControlsBridge {
public:
    explicit PacedHostControlsBridge(std::shared_ptr<ControlsCore> core) : core_(std::move(core)) {}
    ~PacedHostControlsBridge() override { core_->stop(); }

    void startObserving() override { core_->startObserving(); }
    void handle(const HostControl& control) override { core_->handle(control); }
    void pushState() override { core_->pushState(); }
    void stop() override { core_->stop(); }

private:
    std::shared_ptr<ControlsCore> core_;
};

} // namespace

PacedHostControlsBridgeFactory::PacedHostControlsBridgeFactory(std::shared_ptr<const NanosClock> uptime,
                                                               std::optional<asio::any_io_executor> keys)
    : uptime_(uptime ? std::move(uptime) : std::make_shared<MonotonicClock>()) {
    if (keys) {
        keys_ = std::move(*keys);
        return;
    }
    // One thread: presses of every session go out one after another.
    keyThread_ = std::make_shared<asio::thread_pool>(1);
    keys_ = keyThread_->get_executor();
}

std::unique_ptr<HostControlsBridge> PacedHostControlsBridgeFactory::make(asio::any_io_executor strand,
                                                                        HostControlsBackend backend,
                                                                        BridgeOutput output) {
    return std::make_unique<PacedHostControlsBridge>(std::make_shared<ControlsCore>(
        std::move(strand), keys_, keyThread_, std::move(backend), std::move(output), uptime_));
}

} // namespace skarvo
