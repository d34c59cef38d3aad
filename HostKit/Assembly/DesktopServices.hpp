// DesktopServices.hpp
//
// The session services of a host on an X11 desktop: the window catalogue and tab groups read
// the real windows, x11SessionServices captures and encodes them, serves their overview (with
// thumbnails and the RandR displays), puts input in through XTest, carries out window commands and
// fits windows to the phone, plays the sound through PulseAudio and shares the CLIPBOARD
// selection; the subsystem that is not built yet (apps)
// answers as unavailable, as in unavailableSessionServices.
#pragma once

#include "HostKit/Platform/AppDirectory.hpp"
#include "HostKit/Platform/SessionServices.hpp"
#include "HostKit/Platform/SettingsStore.hpp"
#include "HostKit/Platform/WindowSystem.hpp"
#include "StreamCore/Input/MenuKeyEquivalents.hpp"

#include <memory>
#include <string>

namespace skarvo {

// The sound of this desktop: the default output and captures over PulseAudio, with the notes of
// temporary mutes in `store` (the user's settings file when null).
HostControlsBackend pulseControlsBackend(std::shared_ptr<SettingsStore> store = nullptr);

// Over the given window system (tests pass their own). A backend that can make sound captures
// gets listening bridges over them.
SessionServices desktopSessionServices(std::shared_ptr<WindowSystem> windowSystem, HostControlsBackend backend = {});

// Input through XTest on the X display `displayName`, shortcuts planned on its xkb layout and
// pressed through the applications' menus from `menus` (null: over the session's accessibility bus).
std::shared_ptr<InputInjectorFactory> x11InputInjectors(const std::string& displayName,
                                                        std::shared_ptr<WindowCatalog> windows,
                                                        std::shared_ptr<WindowSystem> windowSystem,
                                                        std::shared_ptr<MenuSource> menus = nullptr);

// Windows fitted to the phone on the X display `displayName`, with their records in `store` (the
// user's settings file when null).
std::shared_ptr<WindowFitter> x11WindowFitter(const std::string& displayName, std::shared_ptr<WindowSystem> windowSystem,
                                              std::shared_ptr<SettingsStore> store = nullptr);

// The clipboard as the X display's CLIPBOARD selection (any selection when the configuration
// names one), shared with the phone by the session clipboard bridges. Leaves the services as
// they are when the display cannot tell of clipboard changes. Pastes take the window's app from
// `windowSystem` and its entry from `directory` (when given) to know the terminals.
void addX11Clipboard(SessionServices& services, const std::string& displayName,
                     std::shared_ptr<WindowSystem> windowSystem = nullptr, std::shared_ptr<AppDirectory> directory = nullptr);

// Over the X display `displayName` (DISPLAY when empty), with PulseAudio's sound and media keys
// through XTest unless the backend brings its own.
SessionServices x11SessionServices(const std::string& displayName = {}, HostControlsBackend backend = {});

} // namespace skarvo
