// BackendHostControlsBridge.cpp
#include "HostKit/Services/BackendHostControlsBridge.hpp"

#include <asio/post.hpp>

#include <algorithm>
#include <memory>
#include <optional>

namespace skarvo {
namespace {

// Applies a phone's volume, mute and media-key controls directly to the backend and tells the
// session what came of them. handle() checks the pairing, runs apply(), reports the outcome, then
// either sends an error for a refused media key or pushes the sound state. Changes made elsewhere
// come through the observer registered by startObserving() and end in the same pushState(), which
// leaves out a state equal to the last one sent. After stop() controls and pushes are ignored for
// good.
class BackendHostControlsBridge final : public HostControlsBridge {
public:
    BackendHostControlsBridge(asio::any_io_executor strand, HostControlsBackend backend, BridgeOutput output)
        : strand_(std::move(strand)), backend_(std::move(backend)), output_(std::move(output)),
          alive_(std::make_shared<BackendHostControlsBridge*>(this)) {}
    // Covers a bridge let go without stop(); after stop() the handle is already empty and nothing
    // is left to end.
    ~BackendHostControlsBridge() override {
        if (observation_)
            observation_->invalidate();
    }

    // Without an audio output there is nothing to observe, and a second call keeps the existing
    // observer instead of registering another.
    void startObserving() override {
        if (stopped_ || !backend_.audio || observation_)
            return;
        // The output may report on any thread; the push runs on the session's strand, and not
        // at all once this bridge is gone.
        observation_ = backend_.audio->observe([strand = strand_, weak = std::weak_ptr(alive_)] {
            asio::post(strand, [weak] {
                // The lock keeps the pointer cell alive, not the bridge itself, so the bridge must
                // not be destroyed on another thread while this handler runs.
                if (auto alive = weak.lock())
                    (*alive)->pushState();
            });
        });
    }

    void handle(const HostControl& control) override {
        if (stopped_)
            return;
        // Pairing is asked again for each control, so a phone unpaired during its session loses
        // control at once. Such a control is neither applied nor reported.
        if (output_.isStillPaired && !output_.isStillPaired()) {
            if (output_.refuseUnpaired)
                output_.refuseUnpaired();
            return;
        }
        const HostControlOutcome outcome = apply(control);
        report(HostEvent{HostEvent::HostControlApplied{control, outcome}});
        if (control.kind() == HostControl::Kind::media) {
            if (outcome == HostControlOutcome::notPermitted)
                send(ControlMessage{ControlMessage::Error{HostError::mediaKeysNotPermitted()}});
            return;
        }
        // Pushed even when the control failed; if nothing changed, the comparison with the last
        // sent state keeps the phone from getting a duplicate.
        pushState();
    }

    void pushState() override {
        if (stopped_ || !backend_.audio)
            return;
        const HostAudioState state = backend_.audio->state();
        if (lastSent_ && *lastSent_ == state)
            return;
        // Recorded before sending, so a push made from within send() would already compare against
        // this state.
        lastSent_ = state;
        send(ControlMessage{ControlMessage::HostAudio{state}});
    }

    void stop() override {
        stopped_ = true;
        // The observer stays registered until invalidated; dropping the handle alone would
        // leave it in the output.
        if (observation_)
            observation_->invalidate();
        observation_.reset();
    }

private:
    // Media keys are handled before the audio check because they work without a sound output. A
    // missing key poster and a refused key both give notPermitted; a missing output, an
    // unsupported change and a failed call all give notAdjustable.
    HostControlOutcome apply(const HostControl& control) {
        if (control.kind() == HostControl::Kind::media) {
            const auto& media = std::get<HostControl::Media>(control.value);
            return backend_.mediaKeys && backend_.mediaKeys->post(media.key) ? HostControlOutcome::applied
                                                                             : HostControlOutcome::notPermitted;
        }
        if (!backend_.audio)
            return HostControlOutcome::notAdjustable;
        const HostAudioState state = backend_.audio->state();
        bool done = false;
        switch (control.kind()) {
        case HostControl::Kind::setVolume:
            done = state.isAdjustable &&
                   backend_.audio->setLevel(std::clamp(std::get<HostControl::SetVolume>(control.value).level, 0.0, 1.0));
            break;
        case HostControl::Kind::stepVolume: {
            const double step = 1.0 / HostAudioState::stepCount;
            // The step starts from the level just read, not from the one last sent to the phone.
            // If stepCount were 16, a step up from 0.97 would reach 1.0325 and be clamped to 1.0.
            const double level = state.level + (std::get<HostControl::StepVolume>(control.value).up ? step : -step);
            done = state.isAdjustable && backend_.audio->setLevel(std::clamp(level, 0.0, 1.0));
            break;
        }
        case HostControl::Kind::setMuted:
            done = state.canMute && backend_.audio->setMuted(std::get<HostControl::SetMuted>(control.value).muted);
            break;
        // Already returned above; the case is here so that the switch names every kind.
        case HostControl::Kind::media: break;
        }
        return done ? HostControlOutcome::applied : HostControlOutcome::notAdjustable;
    }
    void send(ControlMessage message) {
        if (output_.send)
            output_.send(std::move(message));
    }
    void report(HostEvent event) {
        if (output_.report)
            output_.report(std::move(event));
    }

    asio::any_io_executor strand_;
    HostControlsBackend backend_;
    BridgeOutput output_;
    // Holds this bridge's address and is its only lasting strong owner; observers hold it weakly,
    // so their posted pushes find nothing once the bridge is destroyed.
    std::shared_ptr<BackendHostControlsBridge*> alive_;
    std::shared_ptr<AudioObservation> observation_;
    // Empty until the first push, which is therefore sent whatever the state is.
    std::optional<HostAudioState> lastSent_;
    bool stopped_ = false;
};

} // namespace

std::unique_ptr<HostControlsBridge> BackendHostControlsBridgeFactory::make(asio::any_io_executor strand,
                                                                         HostControlsBackend backend,
                                                                         BridgeOutput output) {
    return std::make_unique<BackendHostControlsBridge>(std::move(strand), std::move(backend), std::move(output));
}

} // namespace skarvo
