// SystemWindowCatalog.hpp
//
// The window catalogue over the window system: which windows may be listed and streamed, their
// frames and visibility, where a capture's content lies, and bringing a window to the front.
// Every call reads the window system afresh.
//
// Stateless apart from its collaborators; callable from any thread. bringToFront sleeps between
// its checks, so it runs on the task pool only.
#pragma once

#include "HostKit/Platform/WindowCatalog.hpp"
#include "HostKit/Platform/WindowSystem.hpp"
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

    explicit SystemWindowCatalog(std::shared_ptr<WindowSystem> system, Pacing pacing = systemPacing());

    std::vector<WindowInfo> windowInfos(bool includingOffScreen) override;
    std::vector<WindowHandle> shareableContent(bool includingOffScreen) override;
    std::optional<SystemWindow> windowDescription(std::uint32_t windowID) override;
    std::optional<bool> onScreenState(std::uint32_t windowID) override;
    std::optional<PlaneRect> bounds(std::uint32_t windowID) override;
    std::optional<PlaneRect> locate(std::uint32_t windowID, const PlaneSize& contentSize) override;
    ActivationOutcome activationState(std::uint32_t windowID) override;
    bool raise(const WindowHandle& window, std::int32_t pid) override;
    ActivationOutcome bringToFront(const WindowHandle& window) override;
    bool isApplicationHidden(std::int32_t pid) override;
    WindowCommandOutcome perform(WindowCommand command, std::uint32_t windowID, std::int32_t pid) override;
    WindowCommandOutcome quitApp(std::int32_t pid) override;

    // The window as a capture and the list know it.
    static WindowHandle handleFor(const SystemWindow& window);

private:
    std::vector<SystemWindow> onScreenWindows();

    std::shared_ptr<WindowSystem> system_;
    Pacing pacing_;
};

} // namespace skarvo
