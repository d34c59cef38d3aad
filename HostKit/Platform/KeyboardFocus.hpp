// KeyboardFocus.hpp
//
// Who receives the keyboard now: the process of the active window when it also holds the input
// focus, and nobody while another client holds a keyboard grab (a menu, a password prompt, a
// screen locker). Synthetic keys go wherever the focus is, so the injector asks before every
// key-down.
#pragma once

#include <cstdint>
#include <optional>

namespace skarvo {

class KeyboardFocus {
public:
    virtual ~KeyboardFocus() = default;
    virtual std::optional<std::int32_t> keyboardOwner() = 0;
};

} // namespace skarvo
