// DesktopServices.cpp
#include "HostKit/Assembly/DesktopServices.hpp"

#include "HostKit/Assembly/AppServices.hpp"
#include "HostKit/Assembly/OverviewServices.hpp"
#include "HostKit/Assembly/UnavailableServices.hpp"
#include "HostKit/Audio/MutedOutputRecord.hpp"
#include "HostKit/Audio/OpusSoundCapture.hpp"
#include "HostKit/Clipboard/SessionClipboardBridge.hpp"
#include "HostKit/Input/QueuedInputInjector.hpp"
#include "HostKit/Accessibility/AtspiMenuSource.hpp"
#include "HostKit/System/JsonFileSettingsStore.hpp"
#include "HostKit/PulseAudio/Output.hpp"
#include "HostKit/PulseAudio/SoundCapture.hpp"
#include "HostKit/X11/RandrDisplayLayout.hpp"
#include "HostKit/Encoders/SoftwareVideoEncoderFactory.hpp"
#include "HostKit/X11/KeptCaptures.hpp"
#include "HostKit/X11/KeyboardFocus.hpp"
#include "HostKit/Selections/X11PasteKeys.hpp"
#include "HostKit/Selections/X11SelectionClipboard.hpp"
#include "HostKit/X11/WindowCommands.hpp"
#include "HostKit/X11/WindowFrames.hpp"
#include "HostKit/X11/WindowCapture.hpp"
#include "HostKit/X11/WindowSystem.hpp"
#include "HostKit/Keyboard/XTestEventPoster.hpp"
#include "HostKit/Keyboard/XTestMediaKeys.hpp"
#include "HostKit/Keyboard/XkbKeyboardLayout.hpp"
#include "HostKit/Platform/MonotonicClock.hpp"
#include "HostKit/Platform/PlatformError.hpp"
#include "HostKit/Services/SoundListeningBridge.hpp"
#include "HostKit/Services/SystemMediaKeys.hpp"
#include "HostKit/Video/WindowCapturePipelineFactory.hpp"
#include "HostKit/Windows/SystemTabGroups.hpp"
#include "HostKit/Windows/SystemWindowCatalog.hpp"
#include "HostKit/Windows/SystemWindowFitter.hpp"

#include <utility>

namespace skarvo {

// Puts together the services of a session on an X11 desktop, from sound to clipboard. A base set
// of unavailable services is filled in step by step, so that several parts can be missing while
// the rest works. One window system is shared by the parts that list, fit, type into and show
// windows, and the X11 window catalogue must be in place before the injectors and the overview
// take their copies of it. Sound and media keys get defaults where the caller gives none.
HostControlsBackend pulseControlsBackend(std::shared_ptr<SettingsStore> store) {
    if (!store) {
        try {
            store = std::make_shared<JsonFileSettingsStore>(JsonFileSettingsStore::defaultPath());
        } catch (const std::exception&) {
            store = nullptr; // no home: mutes are not noted, and only a running host undoes them
        }
    }
    HostControlsBackend backend;
    backend.audio = PulseAudioOutput::make(store ? std::make_shared<MutedOutputRecord>(std::move(store)) : nullptr);
    // A new capture is made on each call, and none while the services are being put together.
    backend.makeSoundCapture = []() -> std::shared_ptr<SoundCapture> {
        return std::make_shared<OpusSoundCapture>(PulseSoundCapture::make());
    };
    return backend;
}

// Takes any window system. What it does not set here stays as unavailableSessionServices left it,
// for the caller to fill in.
SessionServices desktopSessionServices(std::shared_ptr<WindowSystem> windowSystem, HostControlsBackend backend) {
    // Read before the backend is moved away, after which its function can no longer be relied on.
    const bool capturesSound = static_cast<bool>(backend.makeSoundCapture);
    SessionServices services = unavailableSessionServices(std::move(backend));
    if (capturesSound)
        services.listenings = std::make_shared<SoundListeningBridgeFactory>();
    // Copied here and moved on the next line; the other way round, the catalogue would get a null
    // pointer.
    services.windows = std::make_shared<SystemWindowCatalog>(windowSystem);
    services.tabGroups = std::make_shared<SystemTabGroups>(std::move(windowSystem));
    return services;
}

SessionServices x11SessionServices(const std::string& displayName, HostControlsBackend backend) {
    // The sound defaults come as a pair: a caller that gives only an output gets no sound capture
    // added, and the other way round.
    if (!backend.audio && !backend.makeSoundCapture) {
        HostControlsBackend sound = pulseControlsBackend();
        backend.audio = std::move(sound.audio);
        backend.makeSoundCapture = std::move(sound.makeSoundCapture);
    }
    // Checked apart from the sound, so media keys are added even when the caller brings its own
    // audio.
    if (!backend.mediaKeys)
        backend.mediaKeys = std::make_shared<SystemMediaKeys>(XTestMediaKeys::open(displayName));
    // Comes before the window system, which needs the identity resolver to tell which app a window
    // belongs to.
    const DesktopApps apps = xdgDesktopApps();
    auto windowSystem = std::make_shared<X11WindowSystem>(displayName, apps.identity);
    SessionServices services = desktopSessionServices(windowSystem, std::move(backend));
    // Replaces the catalogue from desktopSessionServices with one that also has the X11 window
    // commands. The injectors and the overview below copy this pointer, so set any later, they
    // would keep the old catalogue while the session used the new one.
    services.windows = std::make_shared<SystemWindowCatalog>(windowSystem, SystemWindowCatalog::systemPacing(),
                                                             std::make_shared<X11WindowCommands>(displayName));
    services.fitter = x11WindowFitter(displayName, windowSystem);
    services.injectors = x11InputInjectors(displayName, services.windows, windowSystem);
    auto clock = std::make_shared<MonotonicClock>();
    // Captures and pipelines get the same clock, so times taken in either are on one scale.
    auto captures = std::make_shared<X11WindowCaptureFactory>(displayName, clock);
    services.pipelines = std::make_shared<WindowCapturePipelineFactory>(
        WindowCapturePipeline::Parts{captures, std::make_shared<SoftwareVideoEncoderFactory>(), clock});
    // The overview, with the desktop's launchable apps.
    services.displays = std::make_shared<RandrDisplayLayout>(displayName);
    // Thumbnails read each window once: their captures keep connections, segments and the last
    // window's redirection between them, for a while.
    auto thumbnailCaptures = std::make_shared<X11KeptCaptures>(displayName, clock);
    // The empty places are for the app list, the launcher and the icons. addDesktopApps makes them
    // from the window system and catalogue given here, so it has to run before the overview is
    // moved into the feeds.
    OverviewBackends overview{displayName, windowSystem, services.windows, services.tabGroups, thumbnailCaptures,
                              services.displays, nullptr, nullptr, nullptr};
    addDesktopApps(overview, apps);
    services.overviews = x11OverviewFeeds(std::move(overview));
    addX11Clipboard(services, displayName, windowSystem, apps.directory);
    return services;
}

// A store given by the caller is used as it is; the settings file is opened only without one, and
// a failure there does not keep the fitter from being made.
std::shared_ptr<WindowFitter> x11WindowFitter(const std::string& displayName, std::shared_ptr<WindowSystem> windowSystem,
                                              std::shared_ptr<SettingsStore> store) {
    if (!store) {
        try {
            store = std::make_shared<JsonFileSettingsStore>(JsonFileSettingsStore::defaultPath());
        } catch (const std::exception&) {
            store = nullptr; // no home: fits are not recorded, and only a running host puts them back
        }
    }
    return std::make_shared<SystemWindowFitter>(SystemWindowFitter::systemParts(
        std::make_shared<X11WindowFrames>(displayName), std::move(windowSystem), std::move(store)));
}

// Each step depends on the one before: the bridge and the named clipboards are set only once the
// main clipboard has opened, while a failure of the paste keys leaves all of these in place.
void addX11Clipboard(SessionServices& services, const std::string& displayName,
                     std::shared_ptr<WindowSystem> windowSystem, std::shared_ptr<AppDirectory> directory) {
    try {
        services.pasteboard = std::make_shared<X11SelectionClipboard>(displayName);
    } catch (const PlatformError&) {
        return; // a server without XFixes: the clipboard stays unavailable, the rest works
    }
    services.clipboards = std::make_shared<SessionClipboardBridgeFactory>();
    // The display name is captured by value because the function outlives this call. Each use
    // opens a clipboard of its own.
    services.namedPasteboard = [displayName](const std::string& name) -> std::shared_ptr<HostClipboard> {
        return std::make_shared<X11SelectionClipboard>(displayName, name);
    };
    try {
        services.pasteKeys = std::make_shared<X11PasteKeys>(displayName, std::move(windowSystem), std::move(directory));
    } catch (const PlatformError&) {
        // without XTest nothing is typed anyway; pastes keep Control+V
    }
}

// Gathers what the injectors work with. The poster and the focus are handed over as functions, so
// each call opens its own and a failed open can be tried again by the next.
std::shared_ptr<InputInjectorFactory> x11InputInjectors(const std::string& displayName,
                                                        std::shared_ptr<WindowCatalog> windows,
                                                        std::shared_ptr<WindowSystem> windowSystem,
                                                        std::shared_ptr<MenuSource> menus) {
    // Clock and sleep are taken from one pacing, so the time measured and the time waited belong
    // together.
    const SystemWindowCatalog::Pacing pacing = SystemWindowCatalog::systemPacing();
    InjectorBackends backends;
    backends.windows = std::move(windows);
    backends.windowSystem = std::move(windowSystem);
    backends.planner = std::make_shared<ShortcutPlanner>(std::make_shared<XkbLayoutSource>(displayName));
    // A menu source from the caller comes first; otherwise menus are read over the accessibility
    // bus.
    backends.menus = menus ? std::move(menus) : std::make_shared<AtspiMenuSource>();
    backends.clock = pacing.clock;
    backends.sleep = pacing.sleep;
    // A failed open gives a NoEventPoster instead of null, so the caller has an object to use
    // either way.
    backends.makePoster = [displayName]() -> std::shared_ptr<EventPoster> {
        if (std::shared_ptr<EventPoster> poster = XTestEventPoster::open(displayName))
            return poster;
        return std::make_shared<NoEventPoster>();
    };
    // Focus follows the same rule as the poster, but is opened separately, so one can be missing
    // while the other works.
    backends.makeFocus = [displayName]() -> std::shared_ptr<KeyboardFocus> {
        if (std::shared_ptr<KeyboardFocus> focus = X11KeyboardFocus::open(displayName))
            return focus;
        return std::make_shared<NoKeyboardFocus>();
    };
    return std::make_shared<SystemInputInjectorFactory>(std::move(backends));
}

} // namespace skarvo
