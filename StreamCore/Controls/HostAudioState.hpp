// HostAudioState.hpp
//
// What the Host reports about its default sound output: its name, level, mute and which of
// them can be changed. The Host cleans every state before sending it; the phone cleans what it
// receives the same way, since the name is shown to the user.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <string>

namespace skarvo {

struct HostAudioState {
    std::string outputName; // at most maxNameBytes UTF-8 bytes once cleaned
    double level = 0;       // 0...1
    bool isMuted = false;
    bool isAdjustable = false;
    bool canMute = false;

    static constexpr int stepCount = 16;
    static constexpr std::size_t maxNameBytes = 64;
    // Reported when the Host has no default output device.
    static const HostAudioState unavailable;

    // One sixteenth up or down, snapping to the grid of sixteenths, within 0...1.
    double levelAfterStep(bool up) const;

    // The name cleaned for display and cut to maxNameBytes; the level 0 when not finite,
    // else clamped to 0...1; the flags as they are.
    HostAudioState sanitized() const;

    bool operator==(const HostAudioState&) const = default;
};

inline const HostAudioState HostAudioState::unavailable{"", 0, false, false, false};

void toJson(JsonOut& out, const HostAudioState& state);
void fromJson(const JsonIn& in, HostAudioState& state);

} // namespace skarvo
