// DesktopAppLauncher.hpp
//
// Launching an app of the app directory for the phone: the starter starts it as the desktop
// would, then the launcher waits up to ten seconds for a usable window of the app, brings it
// forward and describes it. An app that is already running is simply started again: most hand the request
// to their running instance, which opens a window or not. Within the first second only a window
// that was not there before counts; after it, the front-most titled window of the app does.
//
// The app's windows are those of the started process and those the identity resolver gives the
// app's ID, so a window opened by an already-running instance is found too.
//
// A launch of an app that opened a window in the last few seconds starts nothing: that window,
// while it is there, is brought forward again, so a phone repeating its request cannot fill the
// desktop with copies of the app. stop() ends every wait under way and every later one at once
// (the host is quitting). Blocks for up to about twelve seconds; called from the task pool
// only; keeps only the recent windows between calls.
#pragma once

#include "HostKit/Platform/AppDirectory.hpp"
#include "HostKit/Platform/AppIdentity.hpp"
#include "HostKit/Platform/AppLauncher.hpp"
#include "HostKit/Platform/ProcessStarter.hpp"
#include "HostKit/Platform/WindowCatalog.hpp"
#include "HostKit/Platform/WindowSystem.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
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
        // The pause between attempts; empty: a real pause that stop() ends.
        std::function<void(std::chrono::nanoseconds)> sleep;
    };
    static constexpr std::chrono::seconds kWindowWait{10};
    static constexpr std::chrono::seconds kRecentWindow{5};
    static constexpr std::chrono::seconds kNewWindowOnly{1};
    static constexpr std::chrono::milliseconds kPause{150};

    explicit DesktopAppLauncher(Parts parts);

    AppLaunch launch(const std::string& bundleID) override;
    LaunchResult reopen(std::int32_t pid) override;
    void stop() override;

private:
    // Whose windows belong to the app being opened.
    struct Owners {
        std::set<std::int32_t> pids;
        std::string bundleID;
    };

    LaunchResult open(const DirectoryApp& app, std::optional<std::int32_t> pid);
    std::vector<SystemWindow> candidateWindows(const Owners& owners);
    std::optional<WindowHandle> waitForWindow(const Owners& owners, const std::set<std::uint32_t>& known);
    std::optional<WindowHandle> shareable(std::uint32_t windowID);
    LaunchResult describe(const WindowHandle& window);
    // The window the app opened within kRecentWindow, while it is still the app's.
    std::optional<WindowHandle> recentWindow(const std::string& bundleID);
    // false once stopped.
    bool pause(std::chrono::nanoseconds duration);

    struct Recent {
        std::uint32_t windowID = 0;
        UptimeClock::time_point at;
    };

    Parts parts_;
    std::mutex lock_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::map<std::string, Recent, std::less<>> recent_;
};

} // namespace skarvo
