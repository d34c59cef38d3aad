// UnavailableServices.cpp
#include "HostKit/Assembly/UnavailableServices.hpp"

#include "HostKit/Core/SpikeError.hpp"
#include "HostKit/Linux/UnavailableBridges.hpp"
#include "HostKit/Linux/UnavailableDesktop.hpp"
#include "HostKit/Services/BackendMacControlsBridge.hpp"

#include <unistd.h>

#include <array>
#include <cstring>

namespace skarvo {
namespace {

// The computer's name as the user sees it (the host name), "Mac" when there is none.
std::string computerName() {
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0')
        return "Mac";
    return std::string(name.data(), strnlen(name.data(), name.size()));
}

} // namespace

SessionServices unavailableSessionServices(MacControlsBackend backend) {
    if (!backend.audio)
        backend.audio = std::make_shared<UnavailableAudioOutput>();
    if (!backend.mediaKeys)
        backend.mediaKeys = std::make_shared<UnavailableMediaKeyPoster>();
    if (!backend.makeSoundCapture)
        backend.makeSoundCapture = []() -> std::unique_ptr<SoundCapture> {
            throw SpikeError::unavailable("sound capture");
        };
    SessionServices services;
    services.pipelines = std::make_shared<UnavailableCapturePipelineFactory>();
    services.windows = std::make_shared<UnavailableWindowCatalog>();
    services.injectors = std::make_shared<UnavailableInputInjectorFactory>();
    services.overviews = std::make_shared<UnavailableOverviewFeedFactory>();
    services.clipboards = std::make_shared<UnavailableClipboardBridgeFactory>();
    services.macControls = std::make_shared<BackendMacControlsBridgeFactory>();
    services.listenings = std::make_shared<UnavailableListeningBridgeFactory>();
    services.fitter = std::make_shared<UnavailableWindowFitter>();
    services.tabGroups = std::make_shared<UnavailableTabGroups>();
    services.pasteboard = std::make_shared<UnavailableMacClipboard>();
    services.macControlsBackend = std::move(backend);
    services.hostName = computerName;
    return services;
}

} // namespace skarvo
