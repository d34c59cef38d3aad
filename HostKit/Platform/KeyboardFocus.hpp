// KeyboardFocus.hpp
//
// Who receives the keyboard now: the process of the active window when it also holds the input
// focus, and nobody while another client holds a keyboard grab (a menu, a password prompt, a
// screen locker). Synthetic keys go wherever the focus is, so the injector asks before every
// key-down. Asking takes round trips to the desktop, so one that can watch for changes instead
// says whether its last answer still stands.
#pragma once

#include <cstdint>
#include <optional>

namespace skarvo {

class KeyboardFocus {
public:
    virtual ~KeyboardFocus() = default;
    virtual std::optional<std::int32_t> keyboardOwner() = 0;
    // Whether the last keyboardOwner() answer, naming an owner, still stands, told without
    // waiting on the desktop: nothing since could have moved the keyboard or the windows (a
    // change of focus or of the active window, a keyboard grab, a window mapped, unmapped,
    // moved, resized or restacked). False whenever that cannot be told.
    virtual bool lastAnswerStands() { return false; }
    // Whether lastAnswerStands() can ever answer true.
    virtual bool watches() const { return false; }
};

} // namespace skarvo
