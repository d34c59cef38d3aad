// WindowCatalog.hpp
//
// The desktop's windows as the host needs them: the list shown to the phone, the shareable
// windows a capture starts from, a window's visibility, frame and place among the others, where
// its captured content lies on screen, bringing it to the front, and the window commands.
// Nothing is cached between calls. Listing, commands and bringing to the front block and are
// called from the task pool only; bringToFront can take a little over two seconds.
#pragma once

#include "HostKit/Platform/WindowHandle.hpp"
#include "HostKit/Platform/WindowSystem.hpp"
#include "StreamCore/Messages/WindowInfo.hpp"
#include "StreamCore/Overview/ActivationOutcome.hpp"
#include "StreamCore/Windows/PlaneRect.hpp"
#include "StreamCore/Windows/PlaneSize.hpp"
#include "StreamCore/Windows/WindowCommand.hpp"
#include "StreamCore/Windows/WindowCommandOutcome.hpp"
#include "StreamCore/Windows/WindowShowing.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace skarvo {

class WindowCatalog {
public:
    virtual ~WindowCatalog() = default;

    // The eligible windows for `windowList`, front to back; only on-screen ones unless
    // includingOffScreen. Throws when the windows cannot be listed.
    virtual std::vector<WindowInfo> windowInfos(bool includingOffScreen) = 0;
    // The eligible windows a capture may start from, front to back. Throws when unavailable.
    virtual std::vector<WindowHandle> shareableContent(bool includingOffScreen) = 0;
    // Everything the window server says of one window, on screen or not; none once it is gone.
    virtual std::optional<SystemWindow> windowDescription(std::uint32_t windowID) = 0;
    // The window's on-screen flag; none when the window is not listed.
    virtual std::optional<bool> onScreenState(std::uint32_t windowID) = 0;
    // The window's frame in screen points; none when it is gone.
    virtual std::optional<PlaneRect> bounds(std::uint32_t windowID) = 0;
    // The screen rectangle of the window's captured content of `contentSize` points; none when
    // the window is gone.
    virtual std::optional<PlaneRect> locate(std::uint32_t windowID, const PlaneSize& contentSize) = 0;
    // frontmost, onScreen, notOnScreen or windowGone; never reopened.
    virtual ActivationOutcome activationState(std::uint32_t windowID) = 0;
    // Raises the window of application `pid` that corresponds to `window`, restoring it when
    // minimised; false when no such window was found.
    virtual bool raise(const WindowHandle& window, std::int32_t pid) = 0;
    // Brings the window and its application to the front and waits up to about two seconds for
    // it to get there; answers the last state seen (frontmost, onScreen, notOnScreen or
    // windowGone).
    virtual ActivationOutcome bringToFront(const WindowHandle& window) = 0;
    // Brings a window that is off screen (minimised, on another desktop) to the front for a
    // stream, and says what that changed; an on-screen window is left as it is. Blocks like
    // bringToFront.
    virtual WindowShowing showForStream(const WindowHandle& window);
    // Puts back what showForStream changed, where nobody changed it since.
    virtual void undoShowing(const WindowShowing&) {}
    // True when the process is a running application that the user has hidden (its windows
    // then leave the window list without being closed).
    virtual bool isApplicationHidden(std::int32_t pid) = 0;
    // close, minimize or toggleFullScreen on the window.
    virtual WindowCommandOutcome perform(WindowCommand command, std::uint32_t windowID, std::int32_t pid) = 0;
    // Asks the application to quit and waits for it to end.
    virtual WindowCommandOutcome quitApp(std::int32_t pid) = 0;
    // Notes the windows of a list sent to the phone (windowInfos notes its own), so that a window
    // number the phone names later is not taken for another program's window that got the
    // number since.
    virtual void listed(const std::vector<WindowHandle>&) {}
    // Whether the window now under `windowID`, owned by `pid`, is the one the phone was shown
    // under that number (true for a number never listed).
    virtual bool isListed(std::uint32_t, std::optional<std::int32_t>) { return true; }

    // Whether the window may be listed and streamed: it has an owning application other than
    // this program, lies in the normal layer, measures at least 200 × 150 points and has a title.
    static bool isEligible(const WindowHandle& window);
    // The same rule with the program's own process identifier given.
    static bool isEligible(const WindowHandle& window, std::int32_t ownPID);
    // The window as the phone's list shows it.
    static WindowInfo windowInfo(const WindowHandle& window);
};

} // namespace skarvo
