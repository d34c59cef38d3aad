// ClientSessionStreamTests.cpp
//
// A session's window stream: starting and stopping the capture, the video the phone receives
// over the connection (in order, at most four frames in flight, a keyframe gate after a drop)
// and as datagrams over a relay tunnel, the caps of a relayed path, and the bitrate adaptation
// (its steps reaching the encoder, its backlog across a replaced controller).
#include "HostKit/Session/ClientSessionTestAccess.hpp"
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
    // The wait is asserted because packets[0] and packets[3] are indexed below and need four
    // packets to exist. The expected fill bytes follow the sequence number, 300 bytes of 1 for the
    // first picture and 120 bytes of 4 for the fourth, so a payload put into the wrong packet
    // would show.
    ASSERT_TRUE(harness.runUntil([&] { return videoPackets().size() == 4; }));
    const std::vector<VideoPacket> packets = videoPackets();
    EXPECT_EQ(videoSeqs(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_TRUE(packets[0].isKeyframe);
    EXPECT_EQ(packets[0].parameterSets.size(), 2u);
    EXPECT_EQ(packets[0].payload, Bytes(300, 1));
    EXPECT_FALSE(packets[3].isKeyframe);
    EXPECT_EQ(packets[3].payload, Bytes(120, 4));
}

// Nine pictures are produced and five get through. Pictures 1 to 4 fill the link, 5 is dropped
// because four are in flight and shuts the gate, 6 and 7 are dropped at the gate, 8 is a keyframe
// and takes the one free slot, and 9 finds the link full again. Dropped pictures still use up a
// sequence number, which is why 8 follows 4 in the last check.
TEST_F(StreamSending, StalledLinkHoldsFourInFlightThenDropsUntilAKeyframe) {
    authorize();
    startStream(request(kWindow));
    // Held only after the stream has started, so the start's own messages complete as usual. A
    // held send is still recorded as sent; what is kept back is its completion, and that
    // completion is what frees a slot.
    harness.connection->holdsSends = true;
    auto capture = pipeline();
    capture->produce(true);
    for (int i = 0; i < 4; ++i) // the fifth picture finds four in flight
        capture->produce(false);
    harness.runReady();
    EXPECT_EQ(videoSeqs(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(capture->keyframeRequests, 0) << "a full link only shuts the gate";

    // A free slot does not reopen the gate by itself. Pictures 6 and 7 build on one the phone did
    // not get, so they are dropped although just three frames are in flight. Both cause a keyframe
    // request, unlike picture 5, and by now the link has room for a keyframe.
    harness.connection->completeHeldSend(); // one slot free again
    harness.runReady();
    capture->produce(false); // 6: held at the gate
    capture->produce(false); // 7: held at the gate
    harness.runReady();
    EXPECT_EQ(videoSeqs().size(), 4u);
    EXPECT_EQ(capture->keyframeRequests, 2) << "one request per picture dropped at the gate";

    capture->produce(true); // 8 reopens the gate
    capture->produce(false);
    harness.runReady();
    EXPECT_EQ(videoSeqs(), (std::vector<std::uint32_t>{1, 2, 3, 4, 8}));
}

TEST_F(StreamSending, KeyframeRequestsReachThePipeline) {
    authorize();
    harness.connection->feed(ControlMessage{ControlMessage::RequestKeyframe{}}); // no stream: nothing
    roundTrip();
    startStream(request(kWindow));
    harness.connection->feed(ControlMessage{ControlMessage::RequestKeyframe{}});
    ASSERT_TRUE(harness.runUntil([&] { return pipeline()->keyframeRequests == 1; }));
}

TEST_F(StreamSending, TheInjectorReadsTheRunningCapturesGeometryAndNothingOnceItStopped) {
    authorize();
    startStream(request(kWindow));
    auto capture = pipeline();
    const CaptureGeometryProvider geometry = harness.injectors->lastGeometry;
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry(), std::nullopt) << "no picture yet";
    const CaptureGeometry letterboxed{PlaneRect{0.1, 0, 0.8, 1}, PlaneSize{800, 600}};
    {
        std::lock_guard<std::mutex> guard(capture->lock);
        capture->geometry = letterboxed;
    }
    // The provider reads the pipeline when it is called and does not hold a value from the start:
    // the same object answered nullopt a moment ago and now gives the geometry just set.
    EXPECT_EQ(geometry(), letterboxed);

    harness.connection->feed(ControlMessage{ControlMessage::StopStream{}});
    ASSERT_TRUE(harness.runUntil([&] { return harness.has(K::streamStopped); }));
    // The test's own references have to go first, both this one and the list of made pipelines.
    // While either lives, the pipeline exists and a provider that merely watches it could still
    // read the geometry. With both gone, an answer other than nullopt means the provider itself
    // keeps the pipeline alive.
    capture.reset();
    {
        std::lock_guard<std::mutex> guard(harness.pipelines->lock);
        harness.pipelines->made.clear();
    }
    EXPECT_EQ(geometry(), std::nullopt) << "the provider must not keep a stopped pipeline alive";
}

TEST_F(StreamSending, AVideoSendErrorClosesTheSession) {
    authorize();
    startStream(request(kWindow));
    harness.connection->holdsSends = true;
    pipeline()->produce(true);
    // completeHeldSend() needs a send to complete, so the test waits until the picture's frame has
    // reached the connection. The error then arrives through the completion, after the frame was
    // handed over, and must close the session and stop the capture.
    ASSERT_TRUE(harness.runUntil([&] { return !harness.connection->heldCompletions.empty(); }));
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
    harness.runReady();
    EXPECT_TRUE(videoSeqs().empty());

    startStream(request(kWindow));
    harness.session->close();
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }));
    EXPECT_EQ(harness.pipelines->live(), 0);
}

TEST_F(StreamSending, InputQueuedBeforeAStopOrASwitchStillRunsButNotOnceThePhoneHasGone) {
    authorize();
    startStream(request(kWindow));
    std::shared_ptr<FakeInputInjector> first = harness.injectors->last;
    harness.connection->feed(ControlMessage{ControlMessage::StartStream{request(kOther)}});
    ASSERT_TRUE(harness.runUntil([&] { return harness.injectors->made == 2; }));
    EXPECT_TRUE(first->finishesQueued) << "a switch to another window";
    std::shared_ptr<FakeInputInjector> second = harness.injectors->last;
    EXPECT_FALSE(second->finishesQueued);
    harness.connection->feed(ControlMessage{ControlMessage::StopStream{}});
    // The switch already reported one streamStopped for the first window, so the stop that ends
    // the second stream is the second such event.
    ASSERT_TRUE(harness.runUntil([&] { return harness.count(K::streamStopped) == 2; }));
    EXPECT_TRUE(second->finishesQueued) << "a stop";

    startStream(request(kWindow));
    std::shared_ptr<FakeInputInjector> third = harness.injectors->last;
    harness.session->close();
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }));
    EXPECT_FALSE(third->finishesQueued) << "the phone has gone";
}

TEST_F(StreamSending, AStartOvertakenByAnotherStopsWhatItBrought) {
    authorize();
    // Starts are held so that both are open at once: neither capture finishes starting until the
    // flag is cleared. Without this the first start could end before the second arrives, and
    // nothing would be overtaken.
    harness.pipelines->holdsStarts = true;
    harness.connection->feed(ControlMessage{ControlMessage::StartStream{request(kWindow)}});
    harness.connection->feed(ControlMessage{ControlMessage::StartStream{request(kOther)}});
    ASSERT_TRUE(harness.runUntil([&] { return harness.pipelines->count() == 2; })) << "the second start is under way";
    harness.pipelines->holdsStarts = false;
    ASSERT_TRUE(waitFor(M::streamStarted));
    // Both starts ended, the overtaken one stopping the capture it brought.
    const auto bothStarted = [&] {
        std::lock_guard<std::mutex> guard(harness.pipelines->lock);
        return std::all_of(harness.pipelines->made.begin(), harness.pipelines->made.end(),
                           [](const auto& made) { return made->started.load(); });
    };
    // streamStarted for the second window may arrive while the overtaken start is still ending.
    // Waiting for both to have started, with one left alive, makes sure the first capture did come
    // up and was then stopped, and is not simply still on its way.
    ASSERT_TRUE(harness.runUntil([&] { return bothStarted() && harness.pipelines->live() == 1; }));
    roundTrip();
    const auto started = payloads<ControlMessage::StreamStarted>(take());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].info.windowID, kOther);
    EXPECT_EQ(harness.pipelines->live(), 1);
    EXPECT_EQ(harness.pipelines->count(), 2u);

    // A close while a start is still under way: the start, when it ends, stops its pipeline.
    harness.pipelines->holdsStarts = true;
    harness.connection->feed(ControlMessage{ControlMessage::StartStream{request(kWindow)}});
    ASSERT_TRUE(harness.runUntil([&] { return harness.pipelines->count() == 3; }));
    harness.session->close();
    ASSERT_TRUE(harness.runUntil([&] { return harness.isClosed(); }));
    harness.pipelines->holdsStarts = false;
    ASSERT_TRUE(harness.runUntil([&] { return harness.pipelines->last()->stopped.load(); }));
    EXPECT_EQ(harness.pipelines->live(), 0);
}

// What a start changed to show its window (its desktop, restored from minimised) stays while a
// stream shows that window, a start at another scale included, and goes back once none does.
TEST_F(StreamSending, AWindowShownForAStreamIsPutBackWhenNoStreamShowsIt) {
    authorize();
    // The two kinds of change this test meets: `switched` carries a pair of desktops and no
    // restore, `restored` carries no desktops and the restore flag. shown() lists what the starts
    // changed, undone() what was put back, in order.
    const WindowShowing switched{kWindow, 0u, 1u, false};
    const WindowShowing restored{kWindow, std::nullopt, std::nullopt, true};
    harness.catalog->setOffScreen(kWindow, true);
    startStream(request(kWindow));
    EXPECT_EQ(harness.catalog->shown(), std::vector<WindowShowing>{switched});
    startStream(request(kWindow, 15));
    EXPECT_TRUE(harness.catalog->undone().empty()) << "the same window, streamed again";

    startStream(request(kOther));
    EXPECT_EQ(harness.catalog->undone(), std::vector<WindowShowing>{switched}) << "before the other window is shown";
    // Switching windows has already produced streamStopped events, so the wait compares with the
    // count taken before the stop and not with a fixed number.
    const int stopped = harness.count(K::streamStopped);
    harness.connection->feed(ControlMessage{ControlMessage::StopStream{}});
    ASSERT_TRUE(harness.runUntil([&] { return harness.count(K::streamStopped) > stopped; }));

    harness.catalog->setMinimised(kWindow, true);
    startStream(request(kWindow));
    harness.session->close();
    ASSERT_TRUE(harness.runUntil([&] { return harness.catalog->undone().size() >= 2; }));
    EXPECT_EQ(harness.catalog->undone(), (std::vector<WindowShowing>{switched, restored}))
        << "the other window's stream changed nothing, and the session's end puts back the last";
}

TEST_F(StreamSending, AStartThatEndsAfterItsSessionIsGoneStopsItsPipeline) {
    authorize();
    harness.pipelines->holdsStarts = true;
    harness.connection->feed(ControlMessage{ControlMessage::StartStream{request(kWindow)}});
    ASSERT_TRUE(harness.runUntil([&] { return harness.pipelines->count() == 1; }));
    // The session goes away while its start is still held, so no session is left to take the
    // pipeline on or to stop it later. Whatever finishes the start has to stop the pipeline
    // itself.
    ASSERT_TRUE(dropSession());
    harness.pipelines->holdsStarts = false;
    ASSERT_TRUE(harness.runUntil([&] { return harness.pipelines->last()->started.load(); }));
    EXPECT_TRUE(harness.runUntil([&] { return harness.pipelines->live() == 0; }))
        << "no window may stay captured without a session";
}

TEST_F(StreamSending, ExpectedFrameRateOverrideIsBoundedBeforeItReachesTheEncoder) {
    struct Case {
        std::optional<std::int64_t> configured;
        std::optional<std::int64_t> expected;
    };
    // Zero and negative values count as not configured, 1 is passed on, 60 goes through unchanged,
    // and 1000 is cut to 120. The trace below prints -999 for an unset value to tell it from the
    // other rows.
    const Case cases[] = {{std::nullopt, std::nullopt}, {0, std::nullopt}, {-30, std::nullopt},
                          {1, 1},                       {60, 60},         {1000, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "configured " << c.configured.value_or(-999));
        // The override is set before the harness authorizes, and a harness per case keeps one
        // case's start from showing up in the next. The windows are copied from the fixture
        // because the request for kWindow needs a catalogue that lists it.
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
    harness.runReady();
    // Sizes are taken from the encoded frames, framing included, because that is what the reported
    // rate counts. Adding up the 3000 payload bytes alone would not match the statistics.
    std::int64_t bytes = 0;
    for (const Frame& frame : harness.connection->sentFrames())
        if (frame.kind == FrameKind::Video)
            bytes += static_cast<std::int64_t>(Framing::encode(frame).size());
    ASSERT_TRUE(harness.runUntil([&] { return harness.has(K::stats); }, 3000ms));
    const HostStreamStats stats = harness.first(K::stats)->event.as<HostEvent::Stats>()->stats;
    EXPECT_EQ(stats.framesPerSecond, 1); // 3 frames in 2 s, toward zero
    EXPECT_DOUBLE_EQ(stats.megabitsPerSecond, static_cast<double>(bytes) * 8 / 2 / 1'000'000);
    // The mean over three pictures, with 3 ms, 3 ms and 0 ms for the one stamped backwards: (3 + 3
    // + 0) / 3 = 2.
    EXPECT_DOUBLE_EQ(stats.captureToEncode.count(), 2.0);
    EXPECT_EQ(stats.droppedFrames, 0);
    EXPECT_EQ(stats.targetKbps, std::optional<std::int64_t>(6000));
}

// --- Relay tunnels ------------------------------------------------------------------------

class StreamOverTunnel : public StreamingSession {
protected:
    // Each burst of datagrams the tunnel took, in the order sent.
    std::vector<std::vector<Bytes>> bursts(std::size_t pictures) const {
        // Finds the picture boundaries by feeding the datagrams, in the order sent, to a
        // reassembler: the datagram that makes it report something ends the current burst. This
        // works as long as the tunnel's record has no gaps. Datagrams after the last completed
        // picture belong to no burst and are left out. A wrong number of bursts is reported as a
        // failure, yet what was found is still returned.
        std::vector<std::vector<Bytes>> result;
        VideoDatagramReassembler probe;
        std::vector<Bytes> burst;
        for (const Bytes& datagram : tunnel->sentDatagrams()) {
            burst.push_back(datagram);
            if (!probe.receive(datagram).empty()) {
                result.push_back(burst);
                burst.clear();
            }
        }
        EXPECT_EQ(result.size(), pictures);
        return result;
    }

    std::shared_ptr<FakeSessionTunnel> tunnel = SessionHarness::makeTunnel();
};

TEST_F(StreamOverTunnel, DatagramsShuffledWithinEachPictureStillGiveEveryPicture) {
    authorizeBridged(tunnel);
    startStream(request(kWindow));
    auto capture = pipeline();
    capture->produce(true, 5000);
    for (int i = 0; i < 5; ++i)
        capture->produce(false, 3000);
    harness.runReady();
    EXPECT_TRUE(videoPackets().empty()) << "no video on the byte stream";
    for (const Bytes& datagram : tunnel->sentDatagrams())
        EXPECT_LE(static_cast<std::int64_t>(datagram.size()), *tunnel->maxDatagramSize());

    struct Case {
        const char* name;
        std::optional<std::size_t> lostPicture;
    };
    const Case cases[] = {{"nothing lost", std::nullopt}, {"the third picture lost", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<Bytes>> pictures = bursts(6);
        // The fixed seed gives the same random sequence in each case and each run, so a failure
        // can be repeated. The new reassembler starts without any memory of the case before.
        std::mt19937 random(7);
        VideoDatagramReassembler phone;
        std::vector<std::uint32_t> received;
        std::int64_t lost = 0;
        for (std::size_t index = 0; index < pictures.size(); ++index) {
            std::vector<Bytes>& burst = pictures[index];
            ASSERT_GT(burst.size(), 1u);
            // Shuffled within the burst and not across bursts, so a picture's datagrams arrive
            // before those of the next one. Dropping the last element after the shuffle loses an
            // arbitrary datagram of the picture, not necessarily the one sent last. When
            // lostPicture is empty, the comparison below is false for every index.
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
            // Index 2 is the picture with sequence number 3. One missing datagram costs that whole
            // picture but none of its neighbours, and the pictures after it still come out in
            // order.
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
        std::optional<std::int64_t> acceptedDatagrams;
        std::size_t datagramsOffered; // the refused one included: nothing follows it
    };
    // The 5000-byte keyframe meets two kinds of refusal. With a capacity of 1000 the burst does
    // not fit and no datagram is offered. With ample capacity but a limit of 2, two datagrams are
    // taken, the third is refused and the rest are not tried, which makes 3 offered.
    const Case cases[] = {{"capacity below the burst", 1000, std::nullopt, 0},
                          {"a send refused half-way", 1 << 20, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness fresh;
        fresh.catalog->windows = harness.catalog->windows;
        auto bridge = SessionHarness::makeTunnel();
        ASSERT_TRUE(fresh.authorizeBridged(bridge));
        fresh.connection->feed(ControlMessage{ControlMessage::StartStream{request(kWindow)}});
        ASSERT_TRUE(fresh.runUntil([&] { return fresh.has(K::streamStarted); }));
        bridge->setDatagramCapacity(c.capacity);
        bridge->setAcceptedDatagramLimit(c.acceptedDatagrams);
        auto capture = fresh.pipelines->last();
        capture->produce(true, 5000);
        capture->produce(false, 100); // held at the shut gate
        fresh.runReady();
        EXPECT_EQ(bridge->sentDatagrams().size(), c.datagramsOffered);
        // One request comes from the refused keyframe itself and one from the picture held at the
        // gate. On the connection a full link makes no request of its own; a refusal by the tunnel
        // does.
        EXPECT_EQ(capture->keyframeRequests, 2);
        bridge->setDatagramCapacity(1 << 20);
        bridge->setAcceptedDatagramLimit(std::nullopt);
        capture->produce(true, 100);
        fresh.runReady();
        EXPECT_EQ(bridge->sentDatagrams().size(), c.datagramsOffered + 1) << "the next keyframe goes out";
    }
}

TEST_F(StreamOverTunnel, VideoStaysOnTheConnectionWithoutDatagramSupport) {
    struct Case {
        const char* name;
        std::int64_t version;
        bool sendsDatagrams;
        std::optional<std::int64_t> maxSize;
    };
    // Each row withholds one of the three conditions for datagrams and meets the other two:
    // version 15, the switch in the configuration, and a tunnel that has a maximum datagram size.
    const Case cases[] = {{"version 14", 14, true, 1200},
                          {"datagrams switched off", 15, false, 1200},
                          {"a tunnel without datagrams", 15, true, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness fresh;
        fresh.catalog->windows = harness.catalog->windows;
        fresh.configuration.sendsVideoAsDatagrams = c.sendsDatagrams;
        auto bridge = SessionHarness::makeTunnel();
        bridge->setMaxDatagramSize(c.maxSize);
        ASSERT_TRUE(fresh.authorizeBridged(bridge, c.version));
        fresh.connection->feed(ControlMessage{ControlMessage::StartStream{request(kWindow)}});
        ASSERT_TRUE(fresh.runUntil([&] { return fresh.has(K::streamStarted); }));
        fresh.pipelines->last()->produce(true, 5000);
        fresh.runReady();
        EXPECT_TRUE(bridge->sentDatagrams().empty());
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
    // A request is cut to 30 frames per second and 3000 kbit/s but not raised to them: 60 and 8000
    // are cut, 24 and 2000 pass, and a request right at the limits stays as it is.
    const Case cases[] = {{60, 8000, 30, 3000}, {24, 2000, 24, 2000}, {30, 3000, 30, 3000}};
    tunnel->setPath(TunnelPath{TunnelPath::Kind::relayed, 40});
    authorizeBridged(tunnel);
    ASSERT_TRUE(harness.has(K::streamProfileChanged));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fps << " fps " << c.kbps << " kbps");
        startStream(request(kWindow, c.fps, c.kbps));
        EXPECT_EQ(pipeline()->frameRateCap, c.cappedFPS);
        EXPECT_EQ(pipeline()->bitrate, c.cappedKbps);
    }
}

// --- Bitrate adaptation -------------------------------------------------------------------

// The bytes of every video frame handed to the connection so far.
std::int64_t videoBytes(const SessionHarness& session) {
    std::int64_t bytes = 0;
    for (const Frame& frame : session.connection->sentFrames())
        if (frame.kind == FrameKind::Video)
            bytes += static_cast<std::int64_t>(Framing::encode(frame).size());
    return bytes;
}

std::optional<std::int64_t> pendingVideoBytes(SessionHarness& session) {
    const std::optional<AdaptiveBitrate> adaptive = ClientSessionTestAccess::adaptiveBitrate(session);
    return adaptive ? std::optional<std::int64_t>(adaptive->pendingBytes) : std::nullopt;
}

void completeHeldSends(SessionHarness& session, std::size_t count) {
    // The count is fixed on entry, so a caller may pass the size of heldCompletions itself. At
    // least that many sends must be held. The closing runReady() lets the session act on the
    // completions before the caller looks at the backlog.
    for (std::size_t i = 0; i < count; ++i)
        session.connection->completeHeldSend();
    session.runReady();
}

// Takes a bitrate step every 50 ms of uptime for `duration`, the phone pinging every second
// of it so the session does not time out. Every target the controller moves to must reach the
// pipeline at once as the smaller of it and `cap`, and nothing else may reach it; answers the
// targets in the order the controller moved to them.
std::vector<std::int64_t> stepBitrate(SessionHarness& session, FakeCapturePipeline& capture, std::int64_t cap,
                                      std::chrono::milliseconds duration) {
    std::vector<std::int64_t> moves;
    // A stream with adaptation must be running, since the controller is read here without a check.
    // Beginning from its current target means that a first step which leaves the target alone is
    // not taken for a move.
    std::optional<std::int64_t> target = ClientSessionTestAccess::adaptiveBitrate(session)->controller.targetKbps();
    // With the 50 ms interval, 300 ms make 6 steps and 8000 ms make 160, with a ping fed before
    // the steps at 0 ms, 1000 ms and so on.
    for (auto elapsed = 0ms; elapsed < duration; elapsed += ClientSession::kBitrateInterval) {
        if (elapsed % 1000ms == 0ms)
            session.connection->feed(ControlMessage{ControlMessage::Ping{1, 0}});
        session.uptime->advance(ClientSession::kBitrateInterval);
        // Read in a scope of its own so that the lock is released before the step. The step can
        // make the pipeline record a bitrate, which the same lock guards, and a std::mutex cannot
        // be locked twice by one thread.
        const std::size_t before = [&] {
            std::lock_guard<std::mutex> guard(capture.lock);
            return capture.bitrates.size();
        }();
        const std::optional<std::int64_t> now = ClientSessionTestAccess::stepBitrate(session);
        if (!now) {
            ADD_FAILURE() << "the stream lost its bitrate adaptation";
            return moves;
        }
        std::lock_guard<std::mutex> guard(capture.lock);
        if (*now == *target) {
            EXPECT_EQ(capture.bitrates.size(), before) << "a step that moved nothing reached the pipeline";
            continue;
        }
        moves.push_back(*now);
        target = now;
        // A move must add one entry even where the cap hides it: with a cap of 3000, a target
        // going from 4000 to 5000 sends 3000 a second time.
        EXPECT_EQ(capture.bitrates.size(), before + 1) << "target " << *now;
        EXPECT_EQ(capture.bitrates.back(), std::min(cap, *now)) << "target " << *now;
    }
    return moves;
}

using BitrateAdaptation = StreamingSession;

TEST_F(BitrateAdaptation, ControllerStepsReachThePipelineUnderThePathsCap) {
    struct Case {
        const char* name;
        TunnelPath path;
        std::int64_t cap; // of a request for 8000 kbit/s
    };
    const Case cases[] = {{"relayed path", TunnelPath{TunnelPath::Kind::relayed, 40}, 3000},
                          {"direct path", TunnelPath{TunnelPath::Kind::direct, 20}, 8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness fresh;
        fresh.catalog->windows = harness.catalog->windows;
        fresh.configuration.adaptsBitrate = true;
        // Keeps the video on the connection although the session is bridged, because the stalled
        // link below is simulated there, through holdsSends and unacknowledged.
        fresh.configuration.sendsVideoAsDatagrams = false;
        ASSERT_TRUE(fresh.authorizeBridged(SessionHarness::makeTunnel(c.path)));
        fresh.connection->feed(ControlMessage{ControlMessage::StartStream{request(kWindow, 60, 8000)}});
        ASSERT_TRUE(fresh.runUntil([&] { return fresh.has(K::streamStarted); }));
        fresh.runReady();
        auto capture = fresh.pipelines->last();
        EXPECT_EQ(capture->bitrate, c.cap) << "the start applies the cap";

        // A link that takes nothing: four frames stay in the connection, the fifth picture is
        // dropped, and 2 MB wait in the socket. The controller falls to its floor.
        fresh.connection->holdsSends = true;
        fresh.connection->unacknowledged = 2'000'000;
        for (int i = 0; i < 5; ++i)
            capture->produce(i == 0, 1000);
        fresh.runReady();
        // Six steps give a single move: the target goes to the floor in one go, and the other
        // steps leave it alone and so must not reach the pipeline.
        const std::vector<std::int64_t> lowered = stepBitrate(fresh, *capture, c.cap, 300ms);
        ASSERT_EQ(lowered, (std::vector<std::int64_t>{BitrateController::floorKbps}));

        // The link drains and stays clear: the controller climbs back to the request's bitrate,
        // above the relayed cap, which must hold at every step on the way.
        fresh.connection->unacknowledged = 0;
        fresh.connection->holdsSends = false;
        completeHeldSends(fresh, fresh.connection->heldCompletions.size());
        EXPECT_EQ(pendingVideoBytes(fresh), 0);
        const std::vector<std::int64_t> raised = stepBitrate(fresh, *capture, c.cap, 8000ms);
        ASSERT_GE(raised.size(), 2u) << "a recovery and at least one raise";
        EXPECT_TRUE(std::is_sorted(raised.begin(), raised.end()));
        // The controller gets to 8000 on both paths, while the encoder is given min(3000, 8000) =
        // 3000 on the relayed one and min(8000, 8000) = 8000 on the direct one.
        EXPECT_EQ(raised.back(), 8000);

        std::lock_guard<std::mutex> guard(capture->lock);
        // The one entry beyond the moves is the bitrate set by the start. A larger number would
        // mean that something besides the steps had set the bitrate.
        EXPECT_EQ(capture->bitrates.size(), 1 + lowered.size() + raised.size());
        for (std::int64_t kbps : capture->bitrates)
            EXPECT_LE(kbps, c.cap);
        EXPECT_EQ(capture->bitrates.back(), c.cap);
    }
}

// Frames sent before the stream's controller was replaced complete into nothing: the new
// controller never counted them, and taking them off its backlog would hide (or, below zero,
// invent room on) a link that is really full. A capture restarted in place keeps its
// controller, so there the old frames' completions still count.
TEST_F(BitrateAdaptation, CompletionsOfFramesSentBeforeTheControllerWasReplacedLeaveItsBacklogAlone) {
    enum class Change { newStream, stopThenStart, captureRestart };
    struct Case {
        const char* name;
        Change change;
        bool keepsController;
    };
    const Case cases[] = {{"another startStream", Change::newStream, false},
                          {"a stop, then a start", Change::stopThenStart, false},
                          {"a capture restarted in place", Change::captureRestart, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness fresh;
        fresh.catalog->windows = harness.catalog->windows;
        fresh.configuration.adaptsBitrate = true;
        ASSERT_TRUE(fresh.authorize());
        fresh.connection->feed(ControlMessage{ControlMessage::StartStream{request(kWindow)}});
        ASSERT_TRUE(fresh.runUntil([&] { return fresh.has(K::streamStarted); }));
        fresh.runReady();

        fresh.connection->holdsSends = true;
        auto first = fresh.pipelines->last();
        first->produce(true, 3000);
        first->produce(false, 2000);
        fresh.runReady();
        // Both completions stay held through the change below. Two old frames and one new one make
        // three in flight, under the limit of four, so the new capture's keyframe is not dropped.
        ASSERT_EQ(fresh.connection->heldCompletions.size(), 2u);
        const std::int64_t oldBytes = videoBytes(fresh);
        ASSERT_EQ(pendingVideoBytes(fresh), oldBytes);

        fresh.connection->holdsSends = false; // what the change sends goes through
        // Counts messages to the phone and not streamStarted events, because a capture restarted
        // in place describes the stream to the phone again without raising that event.
        const auto streamStartedMessages = [&] {
            const std::vector<ControlMessage> sent = fresh.connection->sentMessages();
            return std::count_if(sent.begin(), sent.end(),
                                 [](const ControlMessage& message) { return message.kind() == M::streamStarted; });
        };
        switch (c.change) {
        case Change::newStream:
            fresh.connection->feed(ControlMessage{ControlMessage::StartStream{request(kOther)}});
            break;
        case Change::stopThenStart:
            fresh.connection->feed(ControlMessage{ControlMessage::StopStream{}});
            fresh.connection->feed(ControlMessage{ControlMessage::StartStream{request(kOther)}});
            break;
        case Change::captureRestart: first->stopOnItsOwn("display asleep"); break;
        }
        ASSERT_TRUE(fresh.runUntil([&] { return streamStartedMessages() == 2; }));
        fresh.runReady();
        auto second = fresh.pipelines->last();
        ASSERT_NE(second, first);

        fresh.connection->holdsSends = true;
        second->produce(true, 500);
        fresh.runReady();
        ASSERT_EQ(fresh.connection->heldCompletions.size(), 3u);
        const std::int64_t newBytes = videoBytes(fresh) - oldBytes;
        // A kept controller still waits for the old frames as well, while a new one begins with
        // the new frame alone.
        EXPECT_EQ(pendingVideoBytes(fresh), c.keepsController ? oldBytes + newBytes : newBytes);

        // Completing the two old sends takes oldBytes off a kept controller, old + new - old =
        // new, and must leave a replaced one at new. Subtracting there too would go below zero,
        // since 500 payload bytes stand against 5000.
        completeHeldSends(fresh, 2); // the frames of before the change
        EXPECT_EQ(pendingVideoBytes(fresh), newBytes);
        completeHeldSends(fresh, 1);
        EXPECT_EQ(pendingVideoBytes(fresh), 0);
    }
}

} // namespace
} // namespace skarvo
