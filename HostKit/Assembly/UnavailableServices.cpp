// UnavailableServices.cpp
#include "HostKit/Assembly/UnavailableServices.hpp"

#include "StreamCore/Common/WallClock.hpp"
#include "HostKit/Core/SpikeError.hpp"
#include "HostKit/Platform/UnavailableBridges.hpp"
#include "HostKit/Platform/UnavailableDesktop.hpp"
#include "HostKit/Server/HostServerPlatform.hpp"
#include "HostKit/Services/PacedHostControlsBridge.hpp"
#include "HostKit/Session/ClientSession.hpp"

#include <chrono>

namespace skarvo {

SessionServices unavailableSessionServices(HostControlsBackend backend) {
    if (!backend.audio)
        backend.audio = std::make_shared<UnavailableAudioOutput>();
    if (!backend.mediaKeys)
        backend.mediaKeys = std::make_shared<UnavailableMediaKeyPoster>();
    // The substitute can be called like a real maker and fails only at the call, so the error
    // reaches whoever asks for a capture, not whoever assembles the services.
    if (!backend.makeSoundCapture)
        backend.makeSoundCapture = []() -> std::shared_ptr<SoundCapture> {
            throw SpikeError::unavailable("sound capture");
        };
    SessionServices services;
    services.pipelines = std::make_shared<UnavailableCapturePipelineFactory>();
    services.windows = std::make_shared<UnavailableWindowCatalog>();
    services.injectors = std::make_shared<UnavailableInputInjectorFactory>();
    services.overviews = std::make_shared<UnavailableOverviewFeedFactory>();
    services.clipboards = std::make_shared<UnavailableClipboardBridgeFactory>();
    services.hostControls = std::make_shared<PacedHostControlsBridgeFactory>();
    services.listenings = std::make_shared<UnavailableListeningBridgeFactory>();
    services.fitter = std::make_shared<UnavailableWindowFitter>();
    services.tabGroups = std::make_shared<UnavailableTabGroups>();
    services.pasteboard = std::make_shared<UnavailableHostClipboard>();
    // Moved only after the gaps above are filled, so the services receive a backend with output,
    // media keys and capture maker all set.
    services.hostControlsBackend = std::move(backend);
    // The computer's name as the user sees it (the host name).
    services.hostName = [] { return systemHostName().value_or(ClientSession::kFallbackHostName); };
    services.wallClock = systemWallClock;
    return services;
}

} // namespace skarvo
