// HostStreamInfo.hpp
//
// What the application is told about a running stream: the description the phone gets, plus
// the window's title, its owner and how the encoder was set up. The capture makes one when it
// starts and again whenever the captured picture changes size.
#pragma once

#include "StreamCore/Messages/StreamInfo.hpp"
#include "StreamCore/Messages/StreamScale.hpp"

#include <cstdint>
#include <string>

namespace skarvo {

struct HostStreamInfo {
    StreamInfo stream;        // as sent to the phone in `streamStarted`
    std::string windowTitle;  // of the captured window
    std::string appName;      // of the application that owns it
    StreamScale scale = StreamScale::native;
    std::int64_t bitrateKbps = 0;           // the bitrate the encoder was started with
    bool usesLowLatencyRateControl = false; // the encoder accepted low-latency rate control

    bool operator==(const HostStreamInfo&) const = default;
};

} // namespace skarvo
