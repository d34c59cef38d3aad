// DesktopServices.hpp
//
// The session services of a host on an X11 desktop: the window catalogue and tab groups read
// the real windows, x11SessionServices captures and encodes them and puts input in through
// XTest; the subsystems that are not built yet (overview, clipboard, sound) answer as
// unavailable, as in unavailableSessionServices.
#pragma once

#include "HostKit/Platform/SessionServices.hpp"
#include "HostKit/Platform/WindowSystem.hpp"

#include <memory>
#include <string>

namespace skarvo {

// Over the given window system (tests pass their own).
SessionServices desktopSessionServices(std::shared_ptr<WindowSystem> windowSystem, MacControlsBackend backend = {});

// Input through XTest on the X display `displayName`, shortcuts planned on its xkb layout.
std::shared_ptr<InputInjectorFactory> x11InputInjectors(const std::string& displayName,
                                                        std::shared_ptr<WindowCatalog> windows,
                                                        std::shared_ptr<WindowSystem> windowSystem);

// Over the X display `displayName` (DISPLAY when empty).
SessionServices x11SessionServices(const std::string& displayName = {}, MacControlsBackend backend = {});

} // namespace skarvo
