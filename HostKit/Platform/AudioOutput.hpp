// AudioOutput.hpp
//
// The desktop's default sound output: its state for the phone's volume control, changes to it,
// and the temporary mutes listening takes and gives back.
#pragma once

#include "HostKit/Platform/TemporaryMute.hpp"
#include "StreamCore/Controls/HostAudioState.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace skarvo {

// One observer of an output. It stays registered until invalidate() runs, whatever becomes of
// the handle: releasing it does not end the observation.
class AudioObservation {
public:
    explicit AudioObservation(std::function<void()> onInvalidate) : onInvalidate_(std::move(onInvalidate)) {}
    // Runs the removal each time it is called; the removal itself copes with being run twice.
    void invalidate() {
        if (onInvalidate_)
            onInvalidate_();
    }

private:
    std::function<void()> onInvalidate_;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // The default output's current state; HostAudioState::unavailable without one.
    virtual HostAudioState state() = 0;
    // False when the level or mute could not be written (no output, not adjustable, NaN).
    virtual bool setLevel(double level) = 0;
    virtual bool setMuted(bool muted) = 0;
    // Calls onChange (on the output's own thread) whenever the default output changes, or its
    // level or mute does. The callback must not call back into the output synchronously: hop.
    virtual std::shared_ptr<AudioObservation> observe(std::function<void()> onChange) = 0;
    // Mutes the default output until the answered handle is restored. Nothing when there is no
    // output, it cannot be muted, or it is muted already (the user's mute is left alone).
    virtual std::shared_ptr<TemporaryMute> muteTemporarily() = 0;
    // The same without waiting, for callers on a session strand: an output whose mute waits (on
    // a note in a file, on a server) mutes on a thread of its own and calls `done` there with
    // what muteTemporarily would answer. An output that never waits answers at once.
    using MuteDone = std::function<void(std::shared_ptr<TemporaryMute> mute)>;
    virtual void beginTemporaryMute(MuteDone done) { done(muteTemporarily()); }
    // The default output's device number, 0 when there is none.
    virtual std::uint32_t defaultOutputID() = 0;
    // Restores every temporary mute of this output still in force.
    virtual void restoreTemporaryMutes() = 0;
};

} // namespace skarvo
