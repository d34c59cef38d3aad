// ClientSessionStreamTests.cpp
//
// A session's window stream: starting and stopping the capture, the video the phone receives
// over the connection (in order, at most four frames in flight, a keyframe gate after a drop)
// and as datagrams over a relay tunnel, and the caps of a relayed path.
#include "HostKit/Session/StreamingSession.hpp"

#include "StreamCore/Wire/VideoDatagramReassembler.hpp"

#include <algorithm>
#include <random>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

using StreamSending = StreamingSession;

TEST_F(StreamSending, PicturesArriveAsVideoFramesInOrder) {
    authorize();
    startStream(request(kWindow));
    pipeline()->produce(true, 300);
    for (int i = 0; i < 3; ++i)
        pipeline()->produce(false, 120);
    ASSERT_TRUE(harness.runUntil([&] { return videoPackets().size() == 4; }));
    const std::vector<VideoPacket> packets = videoPackets();
    EXPECT_EQ(videoSeqs(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_TRUE(packets[0].isKeyframe);
    EXPECT_EQ(packets[0].parameterSets.size(), 2u);
    EXPECT_EQ(packets[0].payload, Bytes(300, 1));
    EXPECT_FALSE(packets[3].isKeyframe);
    EXPECT_EQ(packets[3].payload, Bytes(120, 4));
}

TEST_F(StreamSending, StalledLinkHoldsFourInFlightThenDropsUntilAKeyframe) {
    authorize();
    startStream(request(kWindow));
    harness.connection->holdsSends = true;
    auto capture = pipeline();
    capture->produce(true);
    for (int i = 0; i < 4; ++i) // the fifth picture finds four in flight
        capture->produce(false);
    harness.run(20ms);
    EXPECT_EQ(videoSeqs(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(capture->keyframeRequests, 0) << "a full link only shuts the gate";

    harness.connection->completeHeldSend(); // one slot free again
    harness.run(10ms);
    capture->produce(false); // 6: held at the gate
    capture->produce(false); // 7: held at the gate
    harness.run(20ms);
    EXPECT_EQ(videoSeqs().size(), 4u);
    EXPECT_EQ(capture->keyframeRequests, 2) << "one request per picture dropped at the gate";

    capture->produce(true); // 8 reopens the gate
    capture->produce(false);
    harness.run(20ms);
    EXPECT_EQ(videoSeqs(), (std::vector<std::uint32_t>{1, 2, 3, 4, 8}));
}

TEST_F(StreamSending, KeyframeRequestsReachThePipeline) {
    authorize();
    harness.connection->feed(ControlMessage{ControlMessage::RequestKeyframe{}}); // no stream: nothing
    harness.run(10ms);
    startStream(request(kWindow));
    harness.connection->feed(ControlMessage{ControlMessage::RequestKeyframe{}});
    ASSERT_TRUE(harness.runUntil([&] { return pipeline()->keyframeRequests == 1; }));
}

TEST_F(StreamSending, AVideoSendErrorClosesTheSession) {
    authorize();
    startStream(request(kWindow));
    harness.connection->holdsSends = true;
    pipeline()->produce(true);
    harness.run(10ms);
    harness.connection->completeHeldSend(std::make_error_code(std::errc::connection_reset));
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }));
    EXPECT_EQ(harness.pipelines->live(), 0);
}

TEST_F(StreamSending, StopAndCloseLeaveNoLivePipeline) {
    authorize();
    startStream(request(kWindow));
    auto first = pipeline();
    EXPECT_EQ(harness.pipelines->live(), 1);
    harness.connection->feed(ControlMessage{ControlMessage::StopStream{}});
    ASSERT_TRUE(harness.runUntil([&] { return harness.has(K::streamStopped); }));
    EXPECT_EQ(harness.pipelines->live(), 0);
    first->produce(true); // a late picture of the stopped stream
    harness.run(20ms);
    EXPECT_TRUE(videoSeqs().empty());

    startStream(request(kWindow));
    harness.session->close();
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }));
    EXPECT_EQ(harness.pipelines->live(), 0);
}

TEST_F(StreamSending, AStartOvertakenByAnotherStopsWhatItBrought) {
    authorize();
    harness.pipelines->holdsStarts = true;
    harness.connection->feed(ControlMessage{ControlMessage::StartStream{request(kWindow)}});
    harness.connection->feed(ControlMessage{ControlMessage::StartStream{request(kOther)}});
    harness.run(30ms);
    harness.pipelines->holdsStarts = false;
    ASSERT_TRUE(waitFor(M::streamStarted));
    harness.run(50ms);
    const auto started = payloads<ControlMessage::StreamStarted>(take());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].info.windowID, kOther);
    EXPECT_EQ(harness.pipelines->live(), 1);
    EXPECT_EQ(harness.pipelines->count(), 2u);

    // A close while a start is still under way: the start, when it ends, stops its pipeline.
    harness.pipelines->holdsStarts = true;
    harness.connection->feed(ControlMessage{ControlMessage::StartStream{request(kWindow)}});
    harness.run(20ms);
    harness.session->close();
    harness.run(20ms);
    harness.pipelines->holdsStarts = false;
    ASSERT_TRUE(harness.runUntil([&] { return harness.pipelines->last()->stopped.load(); }));
    EXPECT_EQ(harness.pipelines->live(), 0);
}

TEST_F(StreamSending, ExpectedFrameRateOverrideIsBoundedBeforeItReachesTheEncoder) {
    struct Case {
        std::optional<std::int64_t> configured;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {{std::nullopt, std::nullopt}, {0, std::nullopt}, {-30, std::nullopt},
                          {1, 1},                       {60, 60},         {1000, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "configured " << c.configured.value_or(-999));
        SessionHarness fresh;
        fresh.catalog->windows = harness.catalog->windows;
        fresh.configuration.expectedFrameRateOverride = c.configured;
        ASSERT_TRUE(fresh.authorize());
        fresh.connection->feed(ControlMessage{ControlMessage::StartStream{request(kWindow)}});
        ASSERT_TRUE(fresh.runUntil([&] { return fresh.has(K::streamStarted); }));
        std::lock_guard<std::mutex> guard(fresh.pipelines->last()->lock);
        EXPECT_EQ(fresh.pipelines->last()->startedExpectedFrameRate, c.expected);
    }
}

TEST_F(StreamSending, StatisticsCountWhatWasSentAndDropped) {
    harness.configuration.adaptsBitrate = true;
    authorize();
    startStream(request(kWindow, 30, 6000));
    auto capture = pipeline();
    capture->produce(true, 1000, 1'000'000, 4'000'000); // 3 ms to encode
    capture->produce(false, 1000, 1'000'000, 4'000'000);
    // Stamped out of order: counts as no time, not as a wrapped-around eternity.
    capture->produce(false, 1000, 9'000'000, 8'000'000);
    harness.run(20ms);
    std::int64_t bytes = 0;
    for (const Frame& frame : harness.connection->sentFrames())
        if (frame.kind == FrameKind::Video)
            bytes += static_cast<std::int64_t>(Framing::encode(frame).size());
    ASSERT_TRUE(harness.runUntil([&] { return harness.has(K::stats); }, 3000ms));
    const HostStreamStats stats = harness.first(K::stats)->event.as<HostEvent::Stats>()->stats;
    EXPECT_EQ(stats.framesPerSecond, 1); // 3 frames in 2 s, toward zero
    EXPECT_DOUBLE_EQ(stats.megabitsPerSecond, static_cast<double>(bytes) * 8 / 2 / 1'000'000);
    EXPECT_DOUBLE_EQ(stats.captureToEncodeMillis, 2.0);
    EXPECT_EQ(stats.droppedFrames, 0);
    EXPECT_EQ(stats.targetKbps, std::optional<std::int64_t>(6000));
}

// --- Relay tunnels ------------------------------------------------------------------------

class StreamOverTunnel : public StreamingSession {
protected:
    // Each burst of datagrams the tunnel took, in the order sent.
    std::vector<std::vector<Bytes>> bursts(std::size_t pictures) const {
        std::vector<std::vector<Bytes>> result;
        VideoDatagramReassembler probe;
        std::vector<Bytes> burst;
        for (const Bytes& datagram : tunnel->datagrams) {
            burst.push_back(datagram);
            if (!probe.receive(datagram).empty()) {
                result.push_back(burst);
                burst.clear();
            }
        }
        EXPECT_EQ(result.size(), pictures);
        return result;
    }

    std::shared_ptr<RecordingSessionTunnel> tunnel = std::make_shared<RecordingSessionTunnel>();
};

TEST_F(StreamOverTunnel, DatagramsShuffledWithinEachPictureStillGiveEveryPicture) {
    authorizeBridged(tunnel);
    startStream(request(kWindow));
    auto capture = pipeline();
    capture->produce(true, 5000);
    for (int i = 0; i < 5; ++i)
        capture->produce(false, 3000);
    harness.run(30ms);
    EXPECT_TRUE(videoPackets().empty()) << "no video on the byte stream";
    for (const Bytes& datagram : tunnel->datagrams)
        EXPECT_LE(static_cast<std::int64_t>(datagram.size()), *tunnel->maxSize);

    struct Case {
        const char* name;
        std::optional<std::size_t> lostPicture;
    };
    const Case cases[] = {{"nothing lost", std::nullopt}, {"the third picture lost", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<Bytes>> pictures = bursts(6);
        std::mt19937 random(7);
        VideoDatagramReassembler phone;
        std::vector<std::uint32_t> received;
        std::int64_t lost = 0;
        for (std::size_t index = 0; index < pictures.size(); ++index) {
            std::vector<Bytes>& burst = pictures[index];
            ASSERT_GT(burst.size(), 1u);
            std::shuffle(burst.begin(), burst.end(), random);
            if (c.lostPicture == index)
                burst.pop_back(); // one datagram of it never arrives
            for (const Bytes& datagram : burst)
                for (const VideoDatagramEvent& event : phone.receive(datagram)) {
                    if (event.kind() == VideoDatagramEvent::Kind::Lost)
                        lost += std::get<VideoDatagramEvent::Lost>(event.value).count;
                    else
                        received.push_back(
                            VideoPacket::fromPayload(std::get<VideoDatagramEvent::Frame>(event.value).bytes).seq);
                }
        }
        if (c.lostPicture) {
            EXPECT_EQ(received, (std::vector<std::uint32_t>{1, 2, 4, 5, 6}));
            EXPECT_EQ(lost, 1);
        } else {
            EXPECT_EQ(received, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
            EXPECT_EQ(lost, 0);
        }
    }
}

TEST_F(StreamOverTunnel, APictureTheTunnelCannotTakeIsDroppedWithAKeyframeRequest) {
    struct Case {
        const char* name;
        std::int64_t capacity;
        std::optional<int> acceptedSends;
        std::size_t datagramsSent;
    };
    const Case cases[] = {{"capacity below the burst", 1000, std::nullopt, 0},
                          {"a send refused half-way", 1 << 20, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness fresh;
        fresh.catalog->windows = harness.catalog->windows;
        auto bridge = std::make_shared<RecordingSessionTunnel>();
        ASSERT_TRUE(fresh.authorizeBridged(bridge));
        fresh.connection->feed(ControlMessage{ControlMessage::StartStream{request(kWindow)}});
        ASSERT_TRUE(fresh.runUntil([&] { return fresh.has(K::streamStarted); }));
        bridge->capacity = c.capacity;
        bridge->acceptedSends = c.acceptedSends;
        auto capture = fresh.pipelines->last();
        capture->produce(true, 5000);
        capture->produce(false, 100); // held at the shut gate
        fresh.run(20ms);
        EXPECT_EQ(bridge->datagrams.size(), c.datagramsSent);
        EXPECT_EQ(capture->keyframeRequests, 2);
        bridge->capacity = 1 << 20;
        bridge->acceptedSends.reset();
        capture->produce(true, 100);
        fresh.run(20ms);
        EXPECT_EQ(bridge->datagrams.size(), c.datagramsSent + 1) << "the next keyframe goes out";
    }
}

TEST_F(StreamOverTunnel, VideoStaysOnTheConnectionWithoutDatagramSupport) {
    struct Case {
        const char* name;
        std::int64_t version;
        bool sendsDatagrams;
        std::optional<std::int64_t> maxSize;
    };
    const Case cases[] = {{"version 14", 14, true, 1200},
                          {"datagrams switched off", 15, false, 1200},
                          {"a tunnel without datagrams", 15, true, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness fresh;
        fresh.catalog->windows = harness.catalog->windows;
        fresh.configuration.sendsVideoAsDatagrams = c.sendsDatagrams;
        auto bridge = std::make_shared<RecordingSessionTunnel>();
        bridge->maxSize = c.maxSize;
        ASSERT_TRUE(fresh.authorizeBridged(bridge, c.version));
        fresh.connection->feed(ControlMessage{ControlMessage::StartStream{request(kWindow)}});
        ASSERT_TRUE(fresh.runUntil([&] { return fresh.has(K::streamStarted); }));
        fresh.pipelines->last()->produce(true, 5000);
        fresh.run(20ms);
        EXPECT_TRUE(bridge->datagrams.empty());
        std::size_t videoFrames = 0;
        for (const Frame& frame : fresh.connection->sentFrames())
            videoFrames += frame.kind == FrameKind::Video ? 1 : 0;
        EXPECT_EQ(videoFrames, 1u);
    }
}

TEST_F(StreamOverTunnel, ARelayedPathCapsFrameRateAndBitrate) {
    struct Case {
        std::int64_t fps, kbps, cappedFPS, cappedKbps;
    };
    const Case cases[] = {{60, 8000, 30, 3000}, {24, 2000, 24, 2000}, {30, 3000, 30, 3000}};
    tunnel->currentPath = TunnelPath{TunnelPath::Kind::relayed, 40};
    authorizeBridged(tunnel);
    ASSERT_TRUE(harness.has(K::streamProfileChanged));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps " << c.kbps << " kbps");
        startStream(request(kWindow, c.fps, c.kbps));
        EXPECT_EQ(pipeline()->frameRateCap, c.cappedFPS);
        EXPECT_EQ(pipeline()->bitrate, c.cappedKbps);
    }
}

TEST_F(StreamOverTunnel, BitrateStepsOnARelayedPathStayUnderTheRelayedCap) {
    harness.configuration.adaptsBitrate = true;
    harness.configuration.sendsVideoAsDatagrams = false;
    tunnel->currentPath = TunnelPath{TunnelPath::Kind::relayed, 40};
    authorizeBridged(tunnel);
    startStream(request(kWindow, 60, 8000));
    // A link that takes nothing: frames pile up, pictures are dropped, the backlog grows.
    harness.connection->holdsSends = true;
    harness.connection->unacknowledged = 2'000'000;
    auto capture = pipeline();
    for (int round = 0; round < 30; ++round) {
        capture->produce(round % 5 == 0, 20'000);
        harness.run(15ms);
    }
    std::lock_guard<std::mutex> guard(capture->lock);
    ASSERT_FALSE(capture->bitrates.empty());
    for (std::int64_t kbps : capture->bitrates)
        EXPECT_LE(kbps, 3000);
}

} // namespace
} // namespace skarvo
