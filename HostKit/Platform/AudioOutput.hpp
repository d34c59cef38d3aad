// AudioOutput.hpp
//
// The desktop's default sound output: its state for the phone's volume control, changes to it,
// and the temporary mutes listening may leave behind.
#pragma once

#include "StreamCore/Controls/MacAudioState.hpp"

#include <functional>
#include <memory>

namespace skarvo {

// Lasts until destroyed; the change callback is not called afterwards.
class AudioObservation {
public:
    virtual ~AudioObservation() = default;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // The output's current state.
    virtual MacAudioState state() = 0;
    // False when the output cannot be set (no output, or not adjustable).
    virtual bool setLevel(double level) = 0;
    virtual bool setMuted(bool muted) = 0;
    // Calls onChange (on any thread) whenever the output or its state changes.
    virtual std::unique_ptr<AudioObservation> observe(std::function<void()> onChange) = 0;
    // Ends every temporary mute still in force.
    virtual void endTemporaryMutes() = 0;
};

} // namespace skarvo
