// MediaKeyEvent.hpp
//
// The events a keyboard's media key makes, as the desktop's event system records them: a
// system-defined event (type 14, subtype 8) whose data1 carries the key's code in its upper 16
// bits and the key's state (0xA00 down, 0xB00 up) in its lower 16, with the same state in the
// modifier flags and data2 of -1. A backend that posts keys some other way reads the key and the
// direction back from these values, so that one record describes a press on every desktop.
#pragma once

#include "StreamCore/Controls/MediaKey.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace skarvo {

struct MediaKeyEvent {
    static constexpr std::int32_t kSystemDefinedType = 14;
    static constexpr std::int16_t kMediaKeySubtype = 8;
    static constexpr std::uint32_t kKeyDown = 0xA00;
    static constexpr std::uint32_t kKeyUp = 0xB00;

    std::int32_t type = kSystemDefinedType;
    std::int16_t subtype = kMediaKeySubtype;
    std::uint32_t modifierFlags = kKeyDown;
    std::int64_t data1 = 0;
    std::int64_t data2 = -1;

    // The key's code: play/pause 16, next 19 (fast-forward, not 17), previous 20 (rewind, not 18).
    static std::uint32_t code(MediaKey key);
    // Key-down, then key-up.
    static std::array<MediaKeyEvent, 2> pressOf(MediaKey key);

    // The key these values name; nothing for other codes.
    std::optional<MediaKey> key() const;
    bool isDown() const { return (data1 & 0xFFFF) == kKeyDown; }

    bool operator==(const MediaKeyEvent&) const = default;
};

} // namespace skarvo
