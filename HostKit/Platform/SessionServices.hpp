// SessionServices.hpp
//
// Everything a session reaches beyond its connection, in one value the server hands to each
// session it admits: capture, windows, input, overview, clipboard, sound controls, listening,
// fitting, the host's name and the wall clock. The server builds it once; sessions share the objects.
#pragma once

#include "HostKit/Platform/CapturePipeline.hpp"
#include "HostKit/Platform/ClipboardBridge.hpp"
#include "HostKit/Platform/DisplayLayout.hpp"
#include "HostKit/Platform/InputInjector.hpp"
#include "HostKit/Platform/ListeningBridge.hpp"
#include "HostKit/Platform/HostClipboard.hpp"
#include "HostKit/Platform/PasteKeys.hpp"
#include "HostKit/Platform/HostControlsBackend.hpp"
#include "HostKit/Platform/HostControlsBridge.hpp"
#include "HostKit/Platform/OverviewFeed.hpp"
#include "HostKit/Platform/TabGroups.hpp"
#include "HostKit/Platform/WindowCatalog.hpp"
#include "HostKit/Platform/WindowFitter.hpp"
#include "StreamCore/Common/Date.hpp"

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
    std::shared_ptr<HostControlsBridgeFactory> hostControls;
    std::shared_ptr<ListeningBridgeFactory> listenings;
    std::shared_ptr<WindowFitter> fitter;
    std::shared_ptr<TabGroups> tabGroups;
    // The displays a streamed window's entry names; none: entries name no display.
    std::shared_ptr<DisplayLayout> displays;
    std::shared_ptr<HostClipboard> pasteboard;
    // The clipboard of that name (HostConfiguration::pasteboardName) in place of `pasteboard`;
    // may be empty, and then a name changes nothing.
    std::function<std::shared_ptr<HostClipboard>(const std::string& name)> namedPasteboard;
    // How each window pastes the clipboard; none: every window pastes with Control+V.
    std::shared_ptr<PasteKeys> pasteKeys;
    HostControlsBackend hostControlsBackend;
    // The computer's name shown to the phone in `welcome`; empty gives ClientSession::kFallbackHostName.
    std::function<std::string()> hostName;
    // The wall-clock date, stamped on a device when it pairs. Required.
    std::function<Date()> wallClock;
};

} // namespace skarvo
