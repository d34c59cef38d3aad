// EventPoster.hpp
//
// Posts synthetic input into the desktop's event stream, as a user at the computer would make
// it: pointer events at screen points, pixel scrolls, keys by the ANSI keyboard's virtual key
// codes, modifier changes and Unicode text. Each event carries the modifier flags it is to be
// seen with. A backend that cannot carry some part of an event (the click count, the host's
// marker on pointer events, pixel-exact scrolling) drops that part; the recording fake keeps
// all of it. One poster per input injector, used on that injector's queue only.
#pragma once

#include "StreamCore/Shortcuts/Modifiers.hpp"
#include "StreamCore/Windows/PlanePoint.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace skarvo {

struct PointerPost {
    enum class Type { moved, leftDown, leftUp, rightDown, rightUp, leftDragged, rightDragged };

    // Pointer events the host makes carry this value ("SKRV"), so that its own event taps can
    // tell them from the user's.
    static constexpr std::uint32_t kMarker = 0x534B5256;

    Type type = Type::moved;
    PlanePoint point;          // screen points
    std::int64_t clickState = 1;
    Modifiers flags;
    std::uint32_t marker = kMarker;

    bool operator==(const PointerPost&) const = default;
};

enum class KeyDirection { down, up };

// What option in a key stroke's flags stands for: the Alt modifier the shortcut names, or the
// key that selects the layout's third level, which some layouts need to type the key's character.
enum class OptionRole { alt, levelThree };

class EventPoster {
public:
    virtual ~EventPoster() = default;

    // Each answers whether the event was posted.
    virtual bool pointer(const PointerPost& event) = 0;
    // Pixels; positive dy scrolls up, positive dx left. At the point, with the flags.
    virtual bool scroll(PlanePoint point, std::int64_t dy, std::int64_t dx, Modifiers flags) = 0;
    virtual bool key(std::uint16_t virtualKey, KeyDirection direction, Modifiers flags, OptionRole option) = 0;
    // A modifier key went down or up; `flags` are the modifiers held after the change.
    virtual bool flagsChanged(std::uint16_t virtualKey, KeyDirection direction, Modifiers flags) = 0;
    // A text is about to be typed in the chunks that follow: a backend that prepares for what is
    // coming (binds keys for its characters) may look ahead.
    virtual void textComing(const std::u16string& /*text*/) {}
    // One chunk of text typed with no modifiers held (at most 20 UTF-16 units, whole pairs).
    virtual bool text(const std::u16string& chunk) = 0;
    // No text came for a while: whatever typing borrowed from the desktop (keys bound to
    // characters) goes back now, so that a burst of texts borrows once.
    virtual void textEnded() {}
    // Once `stopped` answers true (it is asked on the poster's own thread), the text under way
    // is cut short and nothing waits on its behalf: its injector has gone.
    virtual void stopWhen(std::function<bool()> /*stopped*/) {}
};

// Posts nothing: the stand-in when the desktop cannot take synthetic input.
class NoEventPoster final : public EventPoster {
public:
    bool pointer(const PointerPost&) override { return false; }
    bool scroll(PlanePoint, std::int64_t, std::int64_t, Modifiers) override { return false; }
    bool key(std::uint16_t, KeyDirection, Modifiers, OptionRole) override { return false; }
    bool flagsChanged(std::uint16_t, KeyDirection, Modifiers) override { return false; }
    bool text(const std::u16string&) override { return false; }
};

} // namespace skarvo
