// ListeningBridge.hpp
//
// A session's sound stream to the phone: switched on and off by the phone's `listen` requests,
// following the streamed application or the whole desktop. Made on the session's strand at
// first use and used only there.
#pragma once

#include "HostKit/Platform/BridgeOutput.hpp"
#include "HostKit/Platform/HostControlsBackend.hpp"
#include "HostKit/Platform/SoundCapture.hpp"
#include "StreamCore/Audio/AudioPacket.hpp"
#include "StreamCore/Audio/ListenRequest.hpp"

#include <asio/any_io_executor.hpp>

#include <functional>
#include <memory>

namespace skarvo {

class ListeningBridge {
public:
    struct Output {
        BridgeOutput base;
        std::function<void(AudioPacket packet)> sendAudio;
    };

    virtual ~ListeningBridge() = default;

    // One request of the phone, under the bridge's own rate limit; answered with `listenState`.
    virtual void handle(const ListenRequest& request) = 0;
    // Sound follows the whole desktop again; applied at once when a capture runs, is not
    // starting and the bridge is not stopped.
    virtual void useWholeMac() = 0;
    // Sound follows `source`: one process's sound or the whole desktop. Nothing in the session
    // asks for one app today; a bridge that cannot capture apps ignores it.
    virtual void setSource(const SoundSource&) {}
    // Before closing: marks the bridge stopped and drops a request held back by the rate limit.
    virtual void prepareToStop() = 0;
    // Ends the capture and undoes any temporary mute of the output. A bridge released without
    // it does the same, so the speakers never stay muted behind a session.
    virtual void stop() = 0;
};

class ListeningBridgeFactory {
public:
    virtual ~ListeningBridgeFactory() = default;
    virtual std::unique_ptr<ListeningBridge> make(asio::any_io_executor strand, HostControlsBackend backend,
                                                  ListeningBridge::Output output) = 0;
};

} // namespace skarvo
