// X11KeyboardFocus.hpp
//
// Who gets the keyboard on an X11 desktop: the process behind the active window
// (_NET_ACTIVE_WINDOW, as the server names its client), provided the input focus lies in a
// window of that same process and no other client holds a keyboard grab. The grab is found by
// trying to take it for an instant, which fails while another client holds it. Without a window
// manager the focused window alone decides. One connection per object, used from one strand.
#pragma once

#include "HostKit/Linux/X11Connection.hpp"
#include "HostKit/Platform/KeyboardFocus.hpp"

#include <memory>
#include <string>

namespace skarvo {

class X11KeyboardFocus final : public KeyboardFocus {
public:
    // Nothing when the display does not answer.
    static std::shared_ptr<X11KeyboardFocus> open(const std::string& displayName);
    explicit X11KeyboardFocus(X11Connection connection) : connection_(std::move(connection)) {}

    std::optional<std::int32_t> keyboardOwner() override;

private:
    std::optional<std::int32_t> ownerOf(Window window) const;

    X11Connection connection_;
};

// A focus that nobody owns: keys never go out (the desktop cannot be reached).
class NoKeyboardFocus final : public KeyboardFocus {
public:
    std::optional<std::int32_t> keyboardOwner() override { return std::nullopt; }
};

} // namespace skarvo
