// WindowShowing.hpp
//
// What a stream's start changed on the desktop to show its window, and what goes back when the
// stream ends. A window on another desktop, or a minimised one, paints nothing to capture, so the
// start shows its desktop and restores it; someone at the computer should find their desktop as
// they left it once the phone is done. What they changed meanwhile is theirs: a desktop other
// than the one the stream showed, a window no longer as the stream left it. The decision reads
// only what was changed and what is now, so it is made without a window server.
#pragma once

#include <cstdint>
#include <optional>

namespace skarvo {

struct WindowShowing {
    std::uint32_t window = 0;
    // The desktop shown before the start and the one it showed, when the start switched desktops.
    std::optional<std::uint32_t> desktopLeft;
    std::optional<std::uint32_t> desktopShown;
    // The start restored the window from minimised.
    bool restoredWindow = false;

    // Whether there is anything to put back.
    bool changedAnything() const noexcept { return restoredWindow || (desktopLeft && desktopShown); }
    bool operator==(const WindowShowing&) const = default;
};

// The desktop at the stream's end.
struct WindowShowingNow {
    std::optional<std::uint32_t> currentDesktop; // none when it cannot be read
    bool windowExists = false;
    bool windowMinimized = false;
    bool operator==(const WindowShowingNow&) const = default;
};

// What to do to put the desktop back: show the desktop, and minimise the window.
struct WindowShowingUndo {
    bool minimizeWindow = false;
    std::optional<std::uint32_t> showDesktop;
    bool operator==(const WindowShowingUndo&) const = default;
};

WindowShowingUndo undoShowing(const WindowShowing& changed, const WindowShowingNow& now);

} // namespace skarvo
