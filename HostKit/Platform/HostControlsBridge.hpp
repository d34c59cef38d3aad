// HostControlsBridge.hpp
//
// A session's volume, mute and media-key control, and the desktop's sound-output state sent to
// the phone. Made on the session's strand at first use and used only there; its outputs run
// there too.
#pragma once

#include "HostKit/Platform/BridgeOutput.hpp"
#include "HostKit/Platform/HostControlsBackend.hpp"
#include "StreamCore/Controls/HostControl.hpp"

#include <asio/any_io_executor.hpp>

#include <functional>
#include <memory>

namespace skarvo {

class HostControlsBridge {
public:
    virtual ~HostControlsBridge() = default;

    // Starts observing the output (at authorisation); each burst of changes leads to one state
    // push a short while after its first change.
    virtual void startObserving() = 0;
    // One control of the phone, under the bridge's rate limit: checks pairing (refusing when it
    // fails), applies it and reports hostControlApplied.
    virtual void handle(const HostControl& control) = 0;
    // Sends `macAudio` when the state differs from the last one sent; nothing once stopped.
    virtual void pushState() = 0;
    // The push right after authorisation: reads the state off the strand, sends it, then runs
    // `sent` on the strand, so the session's next messages follow it in order.
    virtual void pushFirstState(std::function<void()> sent) = 0;
    // Stops and ends the output observation.
    virtual void stop() = 0;
};

class HostControlsBridgeFactory {
public:
    virtual ~HostControlsBridgeFactory() = default;
    virtual std::unique_ptr<HostControlsBridge> make(asio::any_io_executor strand, HostControlsBackend backend,
                                                    BridgeOutput output) = 0;
};

} // namespace skarvo
