// SessionListening.cpp
#include "HostKit/Session/SessionListening.hpp"

#include "StreamCore/Wire/Framing.hpp"

#include <utility>

namespace skarvo {

SessionListening::SessionListening(SessionAnchor anchor, std::shared_ptr<ListeningBridgeFactory> factory,
                                   HostControlsBackend backend, Output output)
    : anchor_(std::move(anchor)), factory_(std::move(factory)), backend_(std::move(backend)),
      output_(std::move(output)) {}

ListeningBridge& SessionListening::bridge() {
    // Kept for the session once made, so later requests and stop() reach the same bridge.
    if (!bridge_) {
        ListeningBridge::Output output;
        output.base = output_.base;
        output.sendAudio = anchor_.whileAlive(Arrival::onStrand, [this](AudioPacket packet) { send(std::move(packet)); });
        bridge_ = factory_->make(anchor_.strand(), backend_, std::move(output));
    }
    return *bridge_;
}

void SessionListening::handle(const ListenRequest& request) { bridge().handle(request); }

void SessionListening::useWholeHostSound() { bridge().useWholeMac(); }

// The queue is cleared last, so packets that the bridge still handed over while stopping do not
// stay waiting.
void SessionListening::stop() {
    bridge().prepareToStop();
    bridge().stop();
    queue_.clear();
}

void SessionListening::send(AudioPacket packet) {
    if (output_.isClosed())
        return;
    // A packet that offer() hands back goes out at once; otherwise nothing is sent here, and
    // sent() asks the queue for the next one as a send completes.
    if (std::optional<AudioPacket> now = queue_.offer(std::move(packet)))
        sendNow(std::move(*now));
}

void SessionListening::sendNow(AudioPacket packet) {
    output_.sendFrame(Framing::encode(packet.frame()),
                      anchor_.whileAlive(Arrival::onStrand, [this](std::error_code error) { sent(error); }));
}

void SessionListening::sent(std::error_code error) {
    // A failed send asks for no further packet, so the chain of sends ends here.
    if (error) {
        output_.failed();
        return;
    }
    // The queue is told of the completed send before the closed check, so its count stays right
    // even when the next packet is dropped.
    if (std::optional<AudioPacket> next = queue_.completed()) {
        if (output_.isClosed())
            return;
        sendNow(std::move(*next));
    }
}

} // namespace skarvo
