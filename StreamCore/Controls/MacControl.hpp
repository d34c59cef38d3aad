// MacControl.hpp
//
// What the phone asks of the Mac's sound output and media keys. Levels are not range-checked
// when decoded: whoever applies one clamps it (MacControlLimits::level), so a level of 7
// arrives as 7 and is applied as full volume.
#pragma once

#include "StreamCore/Controls/MediaKey.hpp"
#include "StreamCore/Json/JsonCoding.hpp"

#include <variant>

namespace skarvo {

struct MacControlSetVolume {
    double level = 0; // 0 silent, 1 full
    bool operator==(const MacControlSetVolume&) const = default;
};

struct MacControlStepVolume {
    bool up = true; // one sixteenth up or down
    bool operator==(const MacControlStepVolume&) const = default;
};

struct MacControlSetMuted {
    bool muted = false;
    bool operator==(const MacControlSetMuted&) const = default;
};

struct MacControlMedia {
    MediaKey key = MediaKey::playPause; // pressed and released
    bool operator==(const MacControlMedia&) const = default;
};

struct MacControl {
    using SetVolume = MacControlSetVolume;
    using StepVolume = MacControlStepVolume;
    using SetMuted = MacControlSetMuted;
    using Media = MacControlMedia;
    enum class Kind { setVolume, stepVolume, setMuted, media };

    std::variant<SetVolume, StepVolume, SetMuted, Media> value;

    static MacControl setVolume(double level) { return {SetVolume{level}}; }
    static MacControl stepVolume(bool up) { return {StepVolume{up}}; }
    static MacControl setMuted(bool muted) { return {SetMuted{muted}}; }
    static MacControl media(MediaKey key) { return {Media{key}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }

    // Same case and equal payloads; a NaN level equals nothing.
    bool operator==(const MacControl&) const = default;
};

void toJson(JsonOut& out, const MacControl& control);
void fromJson(const JsonIn& in, MacControl& control);

} // namespace skarvo
