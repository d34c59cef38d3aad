// FakeSessionConnection.hpp
//
// An in-memory connection for session tests: the test makes it ready, feeds it bytes and ends
// it; it records every frame the session sends and completes sends at once (or holds their
// completions, to model a slow link). Handlers are posted to the session's strand like the
// real one's. The test touches it only while the io_context is not running.
#pragma once

#include "HostKit/Session/SessionConnection.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"
#include "StreamCore/Wire/FrameParser.hpp"
#include "StreamCore/Wire/Framing.hpp"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <deque>
#include <vector>

namespace skarvo {

class FakeSessionConnection final : public SessionConnection {
public:
    using Strand = asio::strand<asio::io_context::executor_type>;

    explicit FakeSessionConnection(Strand strand) : strand_(std::move(strand)) {}

    // --- What the session calls -----------------------------------------------------------
    void start(StateHandler onState) override {
        onState_ = std::move(onState);
        ++starts;
    }
    void receive(std::size_t maxBytes, ReceiveHandler onReceive) override {
        pendingReceive_ = std::move(onReceive);
        maxBytes_ = maxBytes;
        pump();
    }
    void send(Bytes frame, SendCompletion onSent) override {
        sentBytes.push_back(frame);
        if (holdsSends) {
            heldCompletions.push_back(std::move(onSent));
            return;
        }
        asio::post(strand_, [onSent = std::move(onSent)] {
            if (onSent)
                onSent({});
        });
    }
    void sendFinal(Bytes frame, SendCompletion onSent) override {
        finalFrames.push_back(sentBytes.size());
        send(std::move(frame), std::move(onSent));
    }
    void cancel() override {
        if (cancelled)
            return;
        cancelled = true;
        if (onState_)
            asio::post(strand_, [handler = onState_] { handler(State::cancelled); });
    }
    std::optional<KeyPin> peerPin() const override { return ready_ ? pin : std::nullopt; }
    std::optional<Bytes> exporter() const override { return ready_ ? exporterValue : std::nullopt; }
    Bytes remoteAddressBytes() const override { return {127, 0, 0, 1}; }
    std::optional<asio::ip::tcp::endpoint> remoteEndpoint() const override { return std::nullopt; }
    std::int64_t unacknowledgedBytes() const override { return unacknowledged; }

    // --- What the test does ---------------------------------------------------------------
    void becomeReady() {
        ready_ = true;
        // Read the handler when it runs: the session installs it on its strand after start().
        asio::post(strand_, [this] { onState_(State::ready); });
    }
    void fail() {
        asio::post(strand_, [this] { onState_(State::failed); });
    }
    void feed(const Bytes& bytes) {
        incoming_.push_back(bytes);
        pump();
    }
    void feed(const ControlMessage& message) { feed(Framing::encode(message.frame())); }
    void feedFrame(const Frame& frame) { feed(Framing::encode(frame)); }
    void endFromPeer() {
        peerEnded_ = true;
        pump();
    }
    // Completes the oldest held send.
    void completeHeldSend(std::error_code error = {}) {
        SendCompletion completion = std::move(heldCompletions.front());
        heldCompletions.pop_front();
        asio::post(strand_, [completion = std::move(completion), error] {
            if (completion)
                completion(error);
        });
    }

    // The control messages among the sent frames, in order.
    std::vector<ControlMessage> sentMessages() const {
        std::vector<ControlMessage> messages;
        for (const Frame& frame : sentFrames())
            if (frame.kind == FrameKind::Control)
                messages.push_back(ControlMessage::decode(frame.payload));
        return messages;
    }
    std::vector<Frame> sentFrames() const {
        FrameParser parser(Framing::kMaxFrameSize);
        std::vector<Frame> frames;
        for (const Bytes& bytes : sentBytes) {
            parser.append(bytes);
            while (auto frame = parser.next())
                frames.push_back(*frame);
        }
        return frames;
    }

    std::optional<KeyPin> pin;
    std::optional<Bytes> exporterValue = Bytes(32, 0x5a);
    std::vector<Bytes> sentBytes;
    std::vector<std::size_t> finalFrames; // indices into sentBytes of the frames sent as final
    std::int64_t unacknowledged = 0;
    bool holdsSends = false;
    std::deque<SendCompletion> heldCompletions;
    bool cancelled = false;
    int starts = 0;

private:
    void pump() {
        if (!pendingReceive_)
            return;
        if (!incoming_.empty()) {
            Bytes chunk = std::move(incoming_.front());
            incoming_.pop_front();
            if (chunk.size() > maxBytes_) {
                incoming_.push_front(Bytes(chunk.begin() + static_cast<std::ptrdiff_t>(maxBytes_), chunk.end()));
                chunk.resize(maxBytes_);
            }
            asio::post(strand_, [handler = std::move(pendingReceive_), chunk = std::move(chunk)] {
                handler(chunk, false, {});
            });
            pendingReceive_ = nullptr;
            return;
        }
        if (peerEnded_) {
            asio::post(strand_, [handler = std::move(pendingReceive_)] { handler({}, true, {}); });
            pendingReceive_ = nullptr;
        }
    }

    Strand strand_;
    StateHandler onState_;
    ReceiveHandler pendingReceive_;
    std::size_t maxBytes_ = 0;
    std::deque<Bytes> incoming_;
    bool ready_ = false;
    bool peerEnded_ = false;
};

} // namespace skarvo
