// MacAudioState.hpp
//
// What the Mac reports about its default sound output: its name, level, mute and which of
// them can be changed. The Mac cleans every state before sending it; the phone cleans what it
// receives the same way, since the name is shown to the user.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <string>

namespace skarvo {

struct MacAudioState {
    std::string outputName; // at most maxNameBytes UTF-8 bytes once cleaned
    double level = 0;       // 0...1
    bool isMuted = false;
    bool isAdjustable = false;
    bool canMute = false;

    static constexpr int stepCount = 16;
    static constexpr std::size_t maxNameBytes = 64;
    // Reported when the Mac has no default output device.
    static const MacAudioState unavailable;

    // One sixteenth up or down, snapping to the grid of sixteenths, within 0...1.
    double levelAfterStep(bool up) const;

    // The name cleaned for display and cut to maxNameBytes; the level 0 when not finite,
    // else clamped to 0...1; the flags as they are.
    MacAudioState sanitized() const;

    bool operator==(const MacAudioState&) const = default;
};

inline const MacAudioState MacAudioState::unavailable{"", 0, false, false, false};

void toJson(JsonOut& out, const MacAudioState& state);
void fromJson(const JsonIn& in, MacAudioState& state);

} // namespace skarvo
