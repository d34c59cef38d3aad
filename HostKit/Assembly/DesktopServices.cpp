// DesktopServices.cpp
#include "HostKit/Assembly/DesktopServices.hpp"

#include "HostKit/Assembly/UnavailableServices.hpp"
#include "HostKit/Linux/JsonFileSettingsStore.hpp"
#include "HostKit/Linux/PulseAudioOutput.hpp"
#include "HostKit/Linux/PulseSoundCapture.hpp"
#include "HostKit/Linux/X11WindowSystem.hpp"
#include "HostKit/Services/SoundListeningBridge.hpp"
#include "HostKit/Windows/SystemTabGroups.hpp"
#include "HostKit/Windows/SystemWindowCatalog.hpp"

#include <utility>

namespace skarvo {

MacControlsBackend pulseControlsBackend(std::shared_ptr<SettingsStore> store) {
    if (!store) {
        try {
            store = std::make_shared<JsonFileSettingsStore>(JsonFileSettingsStore::defaultPath());
        } catch (const std::exception&) {
            store = nullptr; // no home: mutes are not noted, and only a running host undoes them
        }
    }
    MacControlsBackend backend;
    backend.audio = PulseAudioOutput::make(std::move(store));
    backend.makeSoundCapture = []() -> std::shared_ptr<SoundCapture> { return PulseSoundCapture::make(); };
    return backend;
}

SessionServices desktopSessionServices(std::shared_ptr<WindowSystem> windowSystem, MacControlsBackend backend) {
    const bool capturesSound = static_cast<bool>(backend.makeSoundCapture);
    SessionServices services = unavailableSessionServices(std::move(backend));
    if (capturesSound)
        services.listenings = std::make_shared<SoundListeningBridgeFactory>();
    services.windows = std::make_shared<SystemWindowCatalog>(windowSystem);
    services.tabGroups = std::make_shared<SystemTabGroups>(std::move(windowSystem));
    return services;
}

SessionServices x11SessionServices(const std::string& displayName, MacControlsBackend backend) {
    if (!backend.audio && !backend.makeSoundCapture) {
        MacControlsBackend sound = pulseControlsBackend();
        backend.audio = std::move(sound.audio);
        backend.makeSoundCapture = std::move(sound.makeSoundCapture);
    }
    return desktopSessionServices(std::make_shared<X11WindowSystem>(displayName), std::move(backend));
}

} // namespace skarvo
