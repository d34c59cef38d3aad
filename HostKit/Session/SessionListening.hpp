// SessionListening.hpp
//
// The phone listening to this computer: the listening bridge (made at first use), which follows
// the phone's `listen` requests, and the audio send queue that keeps at most a few packets in the
// connection, so sound never piles up behind a slow link. Used on the session's strand only.
#pragma once

#include "HostKit/Platform/BridgeOutput.hpp"
#include "HostKit/Platform/HostControlsBackend.hpp"
#include "HostKit/Platform/ListeningBridge.hpp"
#include "HostKit/Session/SessionAnchor.hpp"
#include "HostKit/Session/SessionConnection.hpp"
#include "StreamCore/Audio/AudioSendQueue.hpp"

#include <functional>
#include <memory>
#include <system_error>

namespace skarvo {

class SessionListening {
public:
    // What listening asks of its session. All run on the strand.
    struct Output {
        BridgeOutput base;
        std::function<void(Bytes bytes, SessionConnection::SendCompletion completion)> sendFrame;
        std::function<bool()> isClosed;
        std::function<void()> failed; // an audio send failed: the session ends
    };

    SessionListening(SessionAnchor anchor, std::shared_ptr<ListeningBridgeFactory> factory,
                     HostControlsBackend backend, Output output);

    void handle(const ListenRequest& request);
    // Sound follows the whole computer again (a stream started or ended).
    void useWholeHostSound();
    // The session ends: the capture stops, a temporary mute is undone, waiting packets go.
    void stop();

private:
    ListeningBridge& bridge();
    void send(AudioPacket packet);
    void sendNow(AudioPacket packet);
    void sent(std::error_code error);

    SessionAnchor anchor_;
    std::shared_ptr<ListeningBridgeFactory> factory_;
    HostControlsBackend backend_;
    Output output_;
    std::unique_ptr<ListeningBridge> bridge_;
    AudioSendQueue queue_;
};

} // namespace skarvo
