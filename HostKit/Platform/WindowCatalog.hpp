// WindowCatalog.hpp
//
// The desktop's windows as the session needs them: the list shown to the phone, the shareable
// windows a capture starts from, a window's visibility and frame, and the window commands.
// Listing and commands block and are called from the task pool only.
#pragma once

#include "HostKit/Platform/WindowHandle.hpp"
#include "StreamCore/Messages/WindowInfo.hpp"
#include "StreamCore/Windows/PlaneRect.hpp"
#include "StreamCore/Windows/WindowCommand.hpp"
#include "StreamCore/Windows/WindowCommandOutcome.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace skarvo {

class WindowCatalog {
public:
    virtual ~WindowCatalog() = default;

    // The user's windows for `windowList`; only on-screen ones unless includingOffScreen.
    // Throws when the windows cannot be listed.
    virtual std::vector<WindowInfo> windowInfos(bool includingOffScreen) = 0;
    // The windows a capture may start from, without desktop elements. Throws when unavailable.
    virtual std::vector<WindowHandle> shareableContent(bool includingOffScreen) = 0;
    // The window's on-screen flag; none when the window is not listed.
    virtual std::optional<bool> onScreenState(std::uint32_t windowID) = 0;
    // The window's frame in screen points; none when it is gone.
    virtual std::optional<PlaneRect> bounds(std::uint32_t windowID) = 0;
    // True when the process is a running application that the user has hidden (its windows
    // then leave the window list without being closed).
    virtual bool isApplicationHidden(std::int32_t pid) = 0;
    // close, minimize or toggleFullScreen on the window.
    virtual WindowCommandOutcome perform(WindowCommand command, std::uint32_t windowID, std::int32_t pid) = 0;
    // Asks the application to quit and waits for it to end.
    virtual WindowCommandOutcome quitApp(std::int32_t pid) = 0;
};

} // namespace skarvo
