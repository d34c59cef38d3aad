// ModifierLatch.hpp
//
// The phone's sticky modifier keys. A phone has no modifier key to hold while tapping, so a tap
// on control, option, shift or command latches it for the next key, click or scroll, and a
// second tap within doubleTapNanos locks it until it is tapped again. The latch rewrites each
// outgoing input event so that the modifiers reach the host: as modifier flags on keys and
// shortcuts, or as real modifier key presses around a click or a scroll gesture (the host turns
// those into modifier changes).
//
// A pure value: no clock and no threads. The caller passes the time of each tap in, as
// nanoseconds of a monotonic clock.
#pragma once

#include "StreamCore/Common/UptimeClock.hpp"
#include "StreamCore/Input/ModifierKey.hpp"
#include "StreamCore/Messages/InputEvent.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace skarvo {

class ModifierLatch {
public:
    enum class State {
        idle,
        latched, // applies to the next key, click or scroll, then returns to idle
        locked,  // applies until tapped again
    };

    // What last used the latched modifiers.
    enum class Consumer { key, pointer, scroll };

    enum class Direction { down, up };

    // The longest time between the latching tap and the tap that locks.
    static constexpr std::chrono::nanoseconds doubleTap = std::chrono::milliseconds(350);

    ModifierLatch() = default;

    State operator[](ModifierKey key) const;
    // The modifiers of every key that is latched or locked.
    Modifiers active() const;
    bool isIdle() const { return active().isEmpty(); }
    std::optional<Consumer> lastConsumer() const { return lastConsumer_; }

    // A tap on the key at `at`. A time earlier than the latching tap counts as long ago.
    void tap(ModifierKey key, UptimeClock::time_point at);

    // The events to send in place of `event`, in order.
    std::vector<InputEvent> route(const InputEvent& event);

    // Ends the current scroll gesture: the releases of the keys pressed for it, if any.
    std::vector<InputEvent> endScroll();

    // Back to a new latch; returns the releases of the keys still pressed for a click or a
    // scroll. Modifiers applied only as flags need no release.
    std::vector<InputEvent> clear();

    // Key events with no modifiers for the keys of the set: presses in the order control,
    // option, shift, command; releases in the reverse order.
    static std::vector<InputEvent> modifierEvents(Modifiers modifiers, Direction direction);

    bool operator==(const ModifierLatch&) const = default;

private:
    // Latched keys return to idle; locked keys stay.
    void consume(Consumer consumer);
    void routeText(const InputEvent::Text& text, std::vector<InputEvent>& out);

    std::map<ModifierKey, State> states_; // a missing key is idle
    std::map<ModifierKey, UptimeClock::time_point> latchedAt_; // only while the key is latched
    std::optional<Modifiers> pointerHold_; // pressed as keys from a click's press to its release
    std::optional<Modifiers> scrollHold_;  // pressed as keys for the current scroll gesture
    std::map<std::uint16_t, Modifiers> keyHolds_; // applied at a key's press, again at its release
    std::optional<Consumer> lastConsumer_;
};

const char* toString(ModifierLatch::State state);

} // namespace skarvo
