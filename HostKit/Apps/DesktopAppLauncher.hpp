// DesktopAppLauncher.hpp
//
// Launching an app of the app directory for the phone: its Exec line is started as a new
// process (never through a shell, with GIO_LAUNCHED_DESKTOP_FILE naming its entry), then the
// launcher waits up to ten seconds for a usable window of the app, brings it forward and
// describes it. An app that is already running is simply started again: most hand the request
// to their running instance, which opens a window or not. Within the first second only a window
// that was not there before counts; after it, the front-most titled window of the app does.
//
// The app's windows are those of the started process and those the identity resolver gives the
// app's ID, so a window opened by an already-running instance is found too. Blocks for up to
// about twelve seconds; called from the task pool only; holds nothing between calls.
#pragma once

#include "HostKit/Platform/AppDirectory.hpp"
#include "HostKit/Platform/AppIdentity.hpp"
#include "HostKit/Platform/AppLauncher.hpp"
#include "HostKit/Platform/ProcessStarter.hpp"
#include "HostKit/Platform/WindowCatalog.hpp"
#include "HostKit/Platform/WindowSystem.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <set>

namespace skarvo {

class DesktopAppLauncher final : public AppLauncher {
public:
    struct Parts {
        std::shared_ptr<AppDirectory> directory;
        std::shared_ptr<AppIdentityResolver> identity;
        std::shared_ptr<ProcessStarter> starter;
        std::shared_ptr<WindowSystem> windowSystem;
        std::shared_ptr<WindowCatalog> windows;
        std::shared_ptr<const NanosClock> clock;
        std::function<void(std::chrono::nanoseconds)> sleep;
    };
    static constexpr std::chrono::seconds kWindowWait{10};
    static constexpr std::chrono::seconds kNewWindowOnly{1};
    static constexpr std::chrono::milliseconds kPause{150};

    explicit DesktopAppLauncher(Parts parts);

    AppLaunch launch(const std::string& bundleID) override;
    LaunchResult reopen(std::int32_t pid) override;

private:
    // Whose windows belong to the app being opened.
    struct Owners {
        std::set<std::int32_t> pids;
        std::string bundleID;
    };

    LaunchResult open(const DirectoryApp& app, std::optional<std::int32_t> pid);
    std::vector<SystemWindow> candidateWindows(const Owners& owners);
    std::optional<WindowHandle> waitForWindow(const Owners& owners, const std::set<std::uint32_t>& known);

    Parts parts_;
};

} // namespace skarvo
