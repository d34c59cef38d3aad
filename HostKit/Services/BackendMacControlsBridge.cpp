// BackendMacControlsBridge.cpp
#include "HostKit/Services/BackendMacControlsBridge.hpp"

#include <asio/post.hpp>

#include <algorithm>
#include <memory>
#include <optional>

namespace skarvo {
namespace {

// Carries a session's sound and media-key controls to the backend and keeps the phone's picture of
// the sound state current. Two paths lead to a push: a handled volume or mute control, and a
// change reported by the output, which is first posted to the strand. Both meet in pushState(),
// where lastSent_ filters out repeats. The members are unguarded, so calls have to stay on the
// strand, and stop() ends both paths permanently.
class BackendMacControlsBridge final : public MacControlsBridge {
public:
    // alive_ is filled with this object's address, which stays valid because the bridge is held by
    // pointer and not moved.
    BackendMacControlsBridge(asio::any_io_executor strand, MacControlsBackend backend, BridgeOutput output)
        : strand_(std::move(strand)), backend_(std::move(backend)), output_(std::move(output)),
          alive_(std::make_shared<BackendMacControlsBridge*>(this)) {}
    // Ends the observer if the session dropped the bridge without stopping it, since releasing the
    // handle does not unregister it.
    ~BackendMacControlsBridge() override {
        if (observation_)
            observation_->invalidate();
    }

    // observation_ doubles as the mark that observing has begun, so repeated calls register one
    // observer.
    void startObserving() override {
        if (stopped_ || !backend_.audio || observation_)
            return;
        // The output may report on any thread; the push runs on the session's strand, and not
        // at all once this bridge is gone.
        observation_ = backend_.audio->observe([strand = strand_, weak = std::weak_ptr(alive_)] {
            asio::post(strand, [weak] {
                if (auto alive = weak.lock())
                    (*alive)->pushState();
            });
        });
    }

    void handle(const MacControl& control) override {
        if (stopped_)
            return;
        // A missing isStillPaired callback counts as paired. When the phone is no longer paired
        // the control ends here, before the backend is touched, and no outcome is reported.
        if (output_.isStillPaired && !output_.isStillPaired()) {
            if (output_.refuseUnpaired)
                output_.refuseUnpaired();
            return;
        }
        const MacControlOutcome outcome = apply(control);
        report(HostEvent{HostEvent::MacControlApplied{control, outcome}});
        // A media key leaves volume and mute alone, so no state is pushed; the phone hears back
        // only when the key was not permitted.
        if (control.kind() == MacControl::Kind::media) {
            if (outcome == MacControlOutcome::notPermitted)
                send(ControlMessage{ControlMessage::Error{HostError::mediaKeysNotPermitted()}});
            return;
        }
        pushState();
    }

    // Reads the state afresh instead of taking it from the caller, so several queued pushes after
    // one change send a single message.
    void pushState() override {
        if (stopped_ || !backend_.audio)
            return;
        const MacAudioState state = backend_.audio->state();
        if (lastSent_ && *lastSent_ == state)
            return;
        lastSent_ = state;
        send(ControlMessage{ControlMessage::MacAudio{state}});
    }

    // The flag is set first and also stops pushes already posted to the strand, which invalidating
    // the observer cannot recall. Calling it twice is harmless, as the handle is empty by then.
    void stop() override {
        stopped_ = true;
        // The observer stays registered until invalidated; dropping the handle alone would
        // leave it in the output.
        if (observation_)
            observation_->invalidate();
        observation_.reset();
    }

private:
    // Returns applied only when the backend accepted the change. The state's isAdjustable and
    // canMute are checked first, so an output that lacks the ability is not called at all.
    MacControlOutcome apply(const MacControl& control) {
        if (control.kind() == MacControl::Kind::media) {
            const auto& media = std::get<MacControl::Media>(control.value);
            return backend_.mediaKeys && backend_.mediaKeys->post(media.key) ? MacControlOutcome::applied
                                                                             : MacControlOutcome::notPermitted;
        }
        if (!backend_.audio)
            return MacControlOutcome::notAdjustable;
        const MacAudioState state = backend_.audio->state();
        bool done = false;
        switch (control.kind()) {
        case MacControl::Kind::setVolume:
            // A level outside the range is brought to its nearest end and not refused: 1.4 is set
            // as 1.0 and -0.2 as 0.0.
            done = state.isAdjustable &&
                   backend_.audio->setLevel(std::clamp(std::get<MacControl::SetVolume>(control.value).level, 0.0, 1.0));
            break;
        case MacControl::Kind::stepVolume: {
            // One step is an equal share of the full range, so stepCount steps lead from silence
            // to full volume. At level 0.0 a step down is clamped back to 0.0 and still counts as
            // applied if the output accepts it.
            const double step = 1.0 / MacAudioState::stepCount;
            const double level = state.level + (std::get<MacControl::StepVolume>(control.value).up ? step : -step);
            done = state.isAdjustable && backend_.audio->setLevel(std::clamp(level, 0.0, 1.0));
            break;
        }
        case MacControl::Kind::setMuted:
            done = state.canMute && backend_.audio->setMuted(std::get<MacControl::SetMuted>(control.value).muted);
            break;
        case MacControl::Kind::media: break;
        }
        return done ? MacControlOutcome::applied : MacControlOutcome::notAdjustable;
    }
    // Each output callback is optional; without one the message is dropped.
    void send(ControlMessage message) {
        if (output_.send)
            output_.send(std::move(message));
    }
    void report(HostEvent event) {
        if (output_.report)
            output_.report(std::move(event));
    }

    asio::any_io_executor strand_;
    MacControlsBackend backend_;
    BridgeOutput output_;
    std::shared_ptr<BackendMacControlsBridge*> alive_;
    std::shared_ptr<AudioObservation> observation_;
    std::optional<MacAudioState> lastSent_;
    // Set by stop() and not cleared again, so a stopped bridge cannot be restarted.
    bool stopped_ = false;
};

} // namespace

// Takes ownership of the strand, backend and output it is given; observing starts only when the
// caller asks for it.
std::unique_ptr<MacControlsBridge> BackendMacControlsBridgeFactory::make(asio::any_io_executor strand,
                                                                         MacControlsBackend backend,
                                                                         BridgeOutput output) {
    return std::make_unique<BackendMacControlsBridge>(std::move(strand), std::move(backend), std::move(output));
}

} // namespace skarvo
