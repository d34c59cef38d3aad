// BridgeOutput.hpp
//
// The ways a per-session bridge talks back to its session. Each callback holds the session
// weakly and does nothing once the session is gone or closed; all run on the session's strand.
#pragma once

#include "HostKit/Core/HostEvent.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"

#include <functional>

namespace skarvo {

struct BridgeOutput {
    std::function<void(ControlMessage message)> send;
    std::function<bool()> isStillPaired;     // the authorised device is still stored as it was
    std::function<void()> refuseUnpaired;    // ends the session with notPaired
    std::function<void(HostEvent event)> report;
};

} // namespace skarvo
