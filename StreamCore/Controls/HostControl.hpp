// HostControl.hpp
//
// What the phone asks of the Host's sound output and media keys. Levels are not range-checked
// when decoded: whoever applies one clamps it (HostControlLimits::level), so a level of 7
// arrives as 7 and is applied as full volume.
#pragma once

#include "StreamCore/Controls/MediaKey.hpp"
#include "StreamCore/Json/JsonCoding.hpp"

#include <variant>

namespace skarvo {

struct HostControlSetVolume {
    double level = 0; // 0 silent, 1 full
    bool operator==(const HostControlSetVolume&) const = default;
};

struct HostControlStepVolume {
    bool up = true; // one sixteenth up or down
    bool operator==(const HostControlStepVolume&) const = default;
};

struct HostControlSetMuted {
    bool muted = false;
    bool operator==(const HostControlSetMuted&) const = default;
};

struct HostControlMedia {
    MediaKey key = MediaKey::playPause; // pressed and released
    bool operator==(const HostControlMedia&) const = default;
};

struct HostControl {
    using SetVolume = HostControlSetVolume;
    using StepVolume = HostControlStepVolume;
    using SetMuted = HostControlSetMuted;
    using Media = HostControlMedia;
    enum class Kind { setVolume, stepVolume, setMuted, media };

    std::variant<SetVolume, StepVolume, SetMuted, Media> value;

    static HostControl setVolume(double level) { return {SetVolume{level}}; }
    static HostControl stepVolume(bool up) { return {StepVolume{up}}; }
    static HostControl setMuted(bool muted) { return {SetMuted{muted}}; }
    static HostControl media(MediaKey key) { return {Media{key}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }

    // Same case and equal payloads; a NaN level equals nothing.
    bool operator==(const HostControl&) const = default;
};

void toJson(JsonOut& out, const HostControl& control);
void fromJson(const JsonIn& in, HostControl& control);

} // namespace skarvo
