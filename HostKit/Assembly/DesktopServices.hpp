// DesktopServices.hpp
//
// The session services of a host on an X11 desktop: the window catalogue and tab groups read
// the real windows, and x11SessionServices captures and encodes them; the subsystems that are
// not built yet (input, overview, clipboard, sound) answer as unavailable, as in
// unavailableSessionServices.
#pragma once

#include "HostKit/Platform/SessionServices.hpp"
#include "HostKit/Platform/WindowSystem.hpp"

#include <memory>
#include <string>

namespace skarvo {

// Over the given window system (tests pass their own).
SessionServices desktopSessionServices(std::shared_ptr<WindowSystem> windowSystem, MacControlsBackend backend = {});

// Over the X display `displayName` (DISPLAY when empty).
SessionServices x11SessionServices(const std::string& displayName = {}, MacControlsBackend backend = {});

} // namespace skarvo
