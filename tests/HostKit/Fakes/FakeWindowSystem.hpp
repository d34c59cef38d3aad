// FakeWindowSystem.hpp
//
// A window table standing in for the window server: the test sets the windows front to back
// and reads back which windows were asked to come forward. An activation can run a hook that
// changes the table, as a window manager would.
#pragma once

#include "HostKit/Platform/PlatformError.hpp"
#include "HostKit/Platform/WindowSystem.hpp"

#include <functional>
#include <vector>

namespace skarvo {

class FakeWindowSystem final : public WindowSystem {
public:
    std::vector<SystemWindow> table; // front to back
    bool trusted = true;
    bool failsListing = false;
    std::vector<std::uint32_t> activated;
    std::function<void(std::uint32_t windowID)> onActivate;
    int listings = 0;

    std::vector<SystemWindow> windows(Scope scope) override {
        ++listings;
        if (failsListing)
            throw PlatformError::unavailable("the fake window server is down");
        std::vector<SystemWindow> found;
        for (const SystemWindow& window : table)
            if (scope == Scope::all || window.isOnScreen)
                found.push_back(window);
        return found;
    }
    std::optional<SystemWindow> window(std::uint32_t windowID) override {
        if (failsListing)
            return std::nullopt;
        for (const SystemWindow& window : table)
            if (window.id == windowID)
                return window;
        return std::nullopt;
    }
    bool activate(std::uint32_t windowID) override {
        activated.push_back(windowID);
        if (onActivate)
            onActivate(windowID);
        return window(windowID).has_value();
    }
    bool isTrusted() override { return trusted; }

    // A window of `pid` at `bounds`, on screen, titled.
    static SystemWindow make(std::uint32_t id, std::optional<std::int32_t> pid, PlaneRect bounds,
                             std::optional<std::string> name = "Window") {
        SystemWindow window;
        window.id = id;
        window.ownerPID = pid;
        window.bounds = bounds;
        window.isOnScreen = true;
        window.name = std::move(name);
        window.appName = "App";
        return window;
    }
    SystemWindow* find(std::uint32_t windowID) {
        for (SystemWindow& window : table)
            if (window.id == windowID)
                return &window;
        return nullptr;
    }
};

} // namespace skarvo
