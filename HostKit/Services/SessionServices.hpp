// SessionServices.hpp
//
// Everything a session reaches beyond its connection, in one value the server hands to each
// session it admits: capture, windows, input, overview, clipboard, sound controls, listening,
// fitting and the host's name. The server builds it once; sessions share the objects.
#pragma once

#include "HostKit/Services/CapturePipeline.hpp"
#include "HostKit/Services/ClipboardBridge.hpp"
#include "HostKit/Services/InputInjector.hpp"
#include "HostKit/Services/ListeningBridge.hpp"
#include "HostKit/Services/MacClipboard.hpp"
#include "HostKit/Services/MacControlsBackend.hpp"
#include "HostKit/Services/MacControlsBridge.hpp"
#include "HostKit/Services/OverviewFeed.hpp"
#include "HostKit/Services/TabGroups.hpp"
#include "HostKit/Services/WindowCatalog.hpp"
#include "HostKit/Services/WindowFitter.hpp"

#include <functional>
#include <memory>
#include <string>

namespace skarvo {

struct SessionServices {
    std::shared_ptr<CapturePipelineFactory> pipelines;
    std::shared_ptr<WindowCatalog> windows;
    std::shared_ptr<InputInjectorFactory> injectors;
    std::shared_ptr<OverviewFeedFactory> overviews;
    std::shared_ptr<ClipboardBridgeFactory> clipboards;
    std::shared_ptr<MacControlsBridgeFactory> macControls;
    std::shared_ptr<ListeningBridgeFactory> listenings;
    std::shared_ptr<WindowFitter> fitter;
    std::shared_ptr<TabGroups> tabGroups;
    std::shared_ptr<MacClipboard> pasteboard;
    MacControlsBackend macControlsBackend;
    // The computer's name shown to the phone in `welcome`; empty gives "Mac".
    std::function<std::string()> hostName;
};

} // namespace skarvo
