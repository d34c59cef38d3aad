// StreamingSession.hpp
//
// A fixture for stream tests: an authorised session (directly or through a relay tunnel) on a
// desktop of three windows, two of them tabs of one application, with helpers to start a stream,
// exchange messages and read the video the phone received.
#pragma once

#include "HostKit/Session/SessionHarness.hpp"

#include <gtest/gtest.h>

namespace skarvo {

class StreamingSession : public ::testing::Test {
protected:
    using K = HostEvent::Kind;
    using M = ControlMessage::Kind;

    static constexpr std::uint32_t kWindow = 11;  // "Notes", a tab of the editor
    static constexpr std::uint32_t kSibling = 12; // another tab of the same group
    static constexpr std::uint32_t kOther = 13;   // a window of another application

    void SetUp() override {
        harness.catalog->windows = {WindowHandle{kWindow, 100, PlaneRect{10, 20, 800, 600}, "Notes", "Editor"},
                                    WindowHandle{kSibling, 100, PlaneRect{10, 20, 800, 600}, "Todo", "Editor"},
                                    WindowHandle{kOther, 200, PlaneRect{0, 0, 400, 300}, "Term", "Shell"}};
    }

    void authorize(std::int64_t version = 15) {
        ASSERT_TRUE(harness.authorize(version));
        settle();
    }
    void authorizeBridged(std::shared_ptr<FakeSessionTunnel> tunnel, std::int64_t version = 15) {
        ASSERT_TRUE(harness.authorizeBridged(std::move(tunnel), version));
        settle();
    }
    // The greeting is out (the harness waited for it): what is sent from here on are replies.
    void settle() { sentBefore = harness.connection->sentMessages().size(); }

    static StreamRequest request(std::uint32_t window, std::int64_t fps = 30, std::int64_t kbps = 4000) {
        return StreamRequest{window, fps, kbps, VideoCodec::h264, StreamScale::native};
    }
    // Starts a stream and waits for its `streamStarted` and for the first check of its window,
    // which tells the visibility of a window on screen.
    void startStream(const StreamRequest& started) {
        const int visibilities = harness.count(K::windowVisibilityChanged);
        harness.connection->feed(ControlMessage{ControlMessage::StartStream{started}});
        ASSERT_TRUE(harness.runUntil([&] { return contains(fresh(), M::streamStarted); }));
        const int described = harness.catalog->descriptions(started.windowID);
        ASSERT_TRUE(harness.runUntil([&] {
            return harness.count(K::windowVisibilityChanged) > visibilities ||
                   harness.catalog->descriptions(started.windowID) >= described + 2;
        }));
        take();
    }
    // Runs until a whole check of `window` ran after this call: what a change made before it
    // leads to has been decided (the checks run every 100 ms, one at a time).
    void awaitWindowCheck(std::uint32_t window = kWindow) {
        const int described = harness.catalog->descriptions(window);
        ASSERT_TRUE(harness.runUntil([&] { return harness.catalog->descriptions(window) >= described + 2; }));
    }
    void roundTrip() { ASSERT_TRUE(harness.roundTrip()); }
    std::shared_ptr<FakeCapturePipeline> pipeline() { return harness.pipelines->last(); }

    // The phone goes away: the session closes and is released, and the test waits until
    // nothing holds it any more.
    bool dropSession() {
        harness.session->close();
        harness.run(std::chrono::milliseconds(20));
        std::weak_ptr<ClientSession> gone = harness.session;
        harness.session.reset();
        return harness.runUntil([&] { return gone.expired(); });
    }

    // The messages sent since the last take(), without consuming them.
    std::vector<ControlMessage> fresh() const { return harness.sentAfter(sentBefore); }
    // The messages sent since the last take(), consumed.
    std::vector<ControlMessage> take() {
        std::vector<ControlMessage> messages = fresh();
        sentBefore += messages.size();
        return messages;
    }
    static bool contains(const std::vector<ControlMessage>& messages, M kind) {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const ControlMessage& message) { return message.kind() == kind; });
    }
    template <class Payload> static std::vector<Payload> payloads(const std::vector<ControlMessage>& messages) {
        std::vector<Payload> found;
        for (const ControlMessage& message : messages)
            if (const Payload* payload = std::get_if<Payload>(&message.value))
                found.push_back(*payload);
        return found;
    }
    bool waitFor(M kind, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
        return harness.runUntil([&] { return contains(fresh(), kind); }, timeout);
    }

    // The pictures the phone received in video frames, in order.
    std::vector<VideoPacket> videoPackets() const {
        std::vector<VideoPacket> packets;
        for (const Frame& frame : harness.connection->sentFrames())
            if (frame.kind == FrameKind::Video)
                packets.push_back(VideoPacket::fromPayload(frame.payload));
        return packets;
    }
    std::vector<std::uint32_t> videoSeqs() const {
        std::vector<std::uint32_t> seqs;
        for (const VideoPacket& packet : videoPackets())
            seqs.push_back(packet.seq);
        return seqs;
    }

    SessionHarness harness;
    std::size_t sentBefore = 0;
};

} // namespace skarvo
