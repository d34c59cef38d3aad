// SystemWindowCatalog.hpp
//
// The window catalogue over the window system: which windows may be listed and streamed, their
// frames and visibility, where a capture's content lies, and bringing a window to the front.
// Every call reads the window system afresh.
//
// Window commands go to the desktop through WindowCommands and are then watched here: a close or
// minimise until the window leaves the screen (2 s), a full-screen toggle until its frame changes
// (2.5 s), a quit until the process ends (4 s).
//
// A window shown for a stream notes the desktop it left and whether it restored the window, and
// its undo reads the desktop again before it acts (WindowShowing decides).
//
// Stateless apart from its collaborators; callable from any thread. bringToFront and the commands
// sleep between their checks, so they run on the task pool only.
#pragma once

#include "HostKit/Platform/WindowCatalog.hpp"
#include "HostKit/Platform/WindowCommands.hpp"
#include "HostKit/Platform/WindowSystem.hpp"
#include "HostKit/Windows/ListedWindows.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace skarvo {

class SystemWindowCatalog final : public WindowCatalog {
public:
    // How bringToFront waits: the uptime clock, and a sleep (tests pass a fake pair).
    struct Pacing {
        std::shared_ptr<const NanosClock> clock;
        std::function<void(std::chrono::nanoseconds)> sleep;
    };
    static Pacing systemPacing();

    static constexpr std::chrono::milliseconds kLeaveWait{2000};
    static constexpr std::chrono::milliseconds kFullScreenWait{2500};
    static constexpr std::chrono::milliseconds kQuitWait{4000};
    static constexpr std::chrono::milliseconds kCommandCheckInterval{100};

    // Without `commands`, every command is unsupported.
    explicit SystemWindowCatalog(std::shared_ptr<WindowSystem> system, Pacing pacing = systemPacing(),
                                 std::shared_ptr<WindowCommands> commands = nullptr,
                                 std::int32_t ownPID = currentPID());
    static std::int32_t currentPID();

    std::vector<WindowInfo> windowInfos(bool includingOffScreen) override;
    std::vector<WindowHandle> shareableContent(bool includingOffScreen) override;
    std::optional<SystemWindow> windowDescription(std::uint32_t windowID) override;
    std::optional<bool> onScreenState(std::uint32_t windowID) override;
    std::optional<PlaneRect> bounds(std::uint32_t windowID) override;
    std::optional<PlaneRect> locate(std::uint32_t windowID, const PlaneSize& contentSize) override;
    ActivationOutcome activationState(std::uint32_t windowID) override;
    bool raise(const WindowHandle& window, std::int32_t pid) override;
    ActivationOutcome bringToFront(const WindowHandle& window) override;
    WindowShowing showForStream(const WindowHandle& window) override;
    void undoShowing(const WindowShowing& showing) override;
    bool isApplicationHidden(std::int32_t pid) override;
    WindowCommandOutcome perform(WindowCommand command, std::uint32_t windowID, std::int32_t pid) override;
    WindowCommandOutcome quitApp(std::int32_t pid) override;
    void listed(const std::vector<WindowHandle>& windows) override { listed_.listed(windows); }
    bool isListed(std::uint32_t windowID, std::optional<std::int32_t> pid) override {
        return listed_.isListed(windowID, pid);
    }

    // The window as a capture and the list know it.
    static WindowHandle handleFor(const SystemWindow& window);

private:
    std::vector<SystemWindow> onScreenWindows();
    std::chrono::nanoseconds now() const;
    // Looks until the window is off the screen or gone (done) or the wait is over (stillOpen).
    WindowCommandOutcome watchLeaving(std::uint32_t windowID);
    // Looks until the window's frame differs from `before` (done) or the wait is over.
    WindowCommandOutcome watchBounds(std::uint32_t windowID, const std::optional<PlaneRect>& before);

    std::shared_ptr<WindowSystem> system_;
    Pacing pacing_;
    std::shared_ptr<WindowCommands> commands_;
    std::int32_t ownPID_;
    ListedWindows listed_;
};

} // namespace skarvo
