// WindowShowing.cpp
#include "StreamCore/Windows/WindowShowing.hpp"

namespace skarvo {

WindowShowingUndo undoShowing(const WindowShowing& changed, const WindowShowingNow& now) {
    WindowShowingUndo undo;
    // Minimised again only while it is still as the stream left it: shown, and there.
    undo.minimizeWindow = changed.restoredWindow && now.windowExists && !now.windowMinimized;
    // The desktop goes back only while the one the stream showed is still shown: any other
    // desktop is one the user (or the phone, activating another window) went to since.
    if (changed.desktopLeft && changed.desktopShown && *changed.desktopLeft != *changed.desktopShown &&
        now.currentDesktop == changed.desktopShown)
        undo.showDesktop = changed.desktopLeft;
    return undo;
}

} // namespace skarvo
