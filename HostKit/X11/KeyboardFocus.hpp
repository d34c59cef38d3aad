// KeyboardFocus.hpp
//
// Who gets the keyboard on an X11 desktop: the process behind the active window
// (_NET_ACTIVE_WINDOW, as the server names its client), provided the input focus lies in a
// window of that same process and no other client holds a keyboard grab. The grab is found by
// trying to take it for an instant, which fails while another client holds it. Without a window
// manager the focused window alone decides. One connection per object, used from one strand.
//
// Asking takes several round trips, so an answer naming an owner is watched until something
// could change it: the root's properties (the active window) and its children (windows mapped,
// unmapped, moved, resized, restacked), and focus leaving the focused window (a keyboard grab by
// another client moves the focus away from it too). The first such event ends the watch. The
// window manager rewrites its client lists on every click that raises a window already in
// front; those are not taken for changes, since a real restack or map comes as an event of the
// root's children too. Events that nobody reads pile up in the server for this connection, so
// whoever keeps an answer calls lastAnswerStands() now and then (it reads what came), and an
// answer stands for kWatchLimit at most.
#pragma once

#include "HostKit/X11/Connection.hpp"
#include "HostKit/Platform/KeyboardFocus.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace skarvo {

class X11KeyboardFocus final : public KeyboardFocus {
public:
    // Nothing when the display does not answer.
    static std::shared_ptr<X11KeyboardFocus> open(const std::string& displayName);
    explicit X11KeyboardFocus(X11Connection connection) : connection_(std::move(connection)) {}

    static constexpr std::chrono::seconds kWatchLimit{30};

    std::optional<std::int32_t> keyboardOwner() override;
    bool lastAnswerStands() override;
    bool watches() const override { return true; }

private:
    std::optional<std::int32_t> ownerOf(Window window) const;
    std::optional<std::int32_t> ask();
    // Starts watching the root for changes, forgetting what came before.
    void watchRoot();
    void stopWatching();
    // Reads what came without waiting; whether any of it could change the answer.
    bool changed();

    X11Connection connection_;
    Window watchedFocus_ = None;
    bool watchingRoot_ = false;
    std::optional<std::chrono::steady_clock::time_point> standsSince_; // an answer is watched
};

// A focus that nobody owns: keys never go out (the desktop cannot be reached).
class NoKeyboardFocus final : public KeyboardFocus {
public:
    std::optional<std::int32_t> keyboardOwner() override { return std::nullopt; }
};

} // namespace skarvo
