// SessionBridges.hpp
//
// The feature bridges of one session (overview, clipboard, host controls), each made
// by its factory the first time the session needs it and stopped in one order when it ends.
#pragma once

#include "HostKit/Platform/ClipboardBridge.hpp"
#include "HostKit/Platform/HostControlsBridge.hpp"
#include "HostKit/Platform/OverviewFeed.hpp"

#include <memory>

namespace skarvo {

struct SessionBridges {
    std::unique_ptr<OverviewFeed> overview;
    std::unique_ptr<ClipboardBridge> clipboard;
    std::unique_ptr<HostControlsBridge> hostControls;
};

} // namespace skarvo
