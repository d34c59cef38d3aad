// StreamTests.cpp
//
// A window stream between the real host engine and the command-line phone, over loopback TLS,
// with a capture pipeline that the test makes produce encoded pictures: what the phone receives
// must parse and stay in decoding order, the phone's requests must reach the pipeline, the
// supervision's verdicts must reach the phone, and no pipeline may outlive its stream or its
// session.
#include "StreamingHostFixture.hpp"

#include "tools/skarvo-phone/StreamCommand.hpp"
#include "tools/skarvo-phone/StreamReceiver.hpp"

#include <future>

namespace skarvo::e2e {
namespace {

constexpr std::uint32_t kStreamedWindowID = 7;

class StreamEndToEnd : public StreamingHostFixture {
protected:
    void SetUp() override {
        serveWindows({WindowHandle{kStreamedWindowID, 4242, PlaneRect{10, 20, 800, 600}, "Notes", "Editor"}});
        StreamingHostFixture::SetUp();
    }

    static StreamRequest request() { return StreamRequest{kStreamedWindowID, 30, 4000, VideoCodec::h264, StreamScale::native}; }

    // Starts a stream on `client` and waits for streamStarted.
    void startStream(PhoneClient& client) {
        client.send(ControlMessage{ControlMessage::StartStream{request()}});
        const std::optional<ControlMessage> started = receiveFirst(client, [](const ControlMessage& message) {
            return message.kind() == ControlMessage::Kind::streamStarted;
        });
        ASSERT_TRUE(started) << "no streamStarted";
        EXPECT_EQ(std::get<ControlMessage::StreamStarted>(started->value).info.windowID, kStreamedWindowID);
    }

    // The stream's end as the phone hears it, passing over video and other messages.
    static std::optional<StreamEnd> streamEnd(PhoneClient& client, std::chrono::milliseconds timeout) {
        const std::optional<ControlMessage> ended = receiveFirst(
            client, [](const ControlMessage& message) { return message.kind() == ControlMessage::Kind::streamEnded; },
            timeout);
        if (!ended)
            return std::nullopt;
        return std::get<ControlMessage::StreamEnded>(ended->value).reason;
    }
};

TEST_F(StreamEndToEnd, PicturesArriveInDecodingOrderAcrossAResizeAndTheStopLeavesNoPipeline) {
    std::unique_ptr<PhoneClient> client = connect(phone);
    std::vector<ControlMessage::Kind> heard;
    std::vector<std::string> notes;
    auto outcome = std::async(std::launch::async, [&] {
        StreamCommand::Limits limits;
        limits.packets = 8;
        limits.until = Clock::now() + std::chrono::seconds(20);
        return StreamCommand::run(
            *client, request(), limits, nullptr, [&](const ControlMessage& message) { heard.push_back(message.kind()); },
            [&](const std::string& note) { notes.push_back(note); });
    });

    const std::shared_ptr<FakeCapturePipeline> pipeline = startedPipeline();
    ASSERT_TRUE(pipeline) << "the host started no capture";
    EXPECT_EQ(pipeline->startedWindow, kStreamedWindowID);
    // Pictures count from the moment the session has taken the started capture on, as a real
    // encoder's first output comes well after the start.
    ASSERT_TRUE(waitForCount(HostEvent::Kind::streamStarted, 1));
    // Pictures come at about 50 per second, as from an encoder, which also makes a keyframe
    // whenever the host asked for one since the last picture (the host drops pictures while
    // four are in flight and then waits for a keyframe).
    int keyframeRequestsSeen = pipeline->keyframeRequests;
    int produced = 0;
    const auto picture = [&](bool isKeyframe) {
        const int requests = pipeline->keyframeRequests;
        pipeline->produce(isKeyframe || requests != keyframeRequestsSeen);
        keyframeRequestsSeen = requests;
        ++produced;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    picture(true);
    for (int index = 0; index < 3; ++index)
        picture(false);
    // A new picture size: the phone is told the stream anew and starts again at a keyframe.
    pipeline->resize(1280, 720);
    picture(true);
    while (outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready && produced < 200)
        picture(false);

    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const StreamCommand::Outcome result = outcome.get();
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.refusal);
    EXPECT_EQ(result.tally.packets, 8);
    EXPECT_GE(result.tally.keyframes, 2);
    EXPECT_TRUE(result.tally.violations.empty()) << result.tally.violations.front().description;
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(std::count(heard.begin(), heard.end(), ControlMessage::Kind::streamStarted), 2);

    // The command asked the host to stop; the pipeline goes with the stream.
    EXPECT_TRUE(noPipelineLive());
    EXPECT_TRUE(pipeline->stopped);
    EXPECT_TRUE(pings(*client, 1));
}

TEST_F(StreamEndToEnd, TheHostHonoursAKeyframeRequestAndEndsTheStreamOfAVanishedWindow) {
    std::unique_ptr<PhoneClient> client = connect(phone);
    ASSERT_NO_FATAL_FAILURE(startStream(*client));
    const std::shared_ptr<FakeCapturePipeline> pipeline = startedPipeline();
    ASSERT_TRUE(pipeline);

    const int before = pipeline->keyframeRequests;
    client->send(ControlMessage{ControlMessage::RequestKeyframe{}});
    ASSERT_TRUE(pings(*client, 2)); // the request was handled before the ping's answer
    EXPECT_GT(pipeline->keyframeRequests.load(), before);

    // The window leaves the window list: after 1.5 s without it the stream ends.
    const auto gone = Clock::now();
    catalog->setMissing(kStreamedWindowID, true);
    EXPECT_EQ(streamEnd(*client, std::chrono::seconds(5)), StreamEnd::windowClosed);
    EXPECT_GE(Clock::now() - gone, std::chrono::milliseconds(1400));
    EXPECT_TRUE(noPipelineLive());
}

TEST_F(StreamEndToEnd, ACaptureThatStopsIsRestartedOnceThenReportedAsFailed) {
    std::unique_ptr<PhoneClient> client = connect(phone);
    ASSERT_NO_FATAL_FAILURE(startStream(*client));
    const std::shared_ptr<FakeCapturePipeline> first = startedPipeline();
    ASSERT_TRUE(first);

    first->stopOnItsOwn("the window server ended the capture");
    const std::shared_ptr<FakeCapturePipeline> second = startedPipeline(1);
    ASSERT_TRUE(second) << "no restart";
    ASSERT_NE(second, first);
    // The stream takes the restarted capture on (the phone hears it start again) before it stops.
    ASSERT_TRUE(receiveFirst(*client, [](const ControlMessage& message) {
        return message.kind() == ControlMessage::Kind::streamStarted;
    })) << "the restart was never taken on";

    second->stopOnItsOwn("the window server ended the capture again");
    EXPECT_EQ(streamEnd(*client, std::chrono::seconds(5)), StreamEnd::captureFailed);
    EXPECT_TRUE(noPipelineLive());
    EXPECT_EQ(pipelines->count(), 2u);
}

TEST_F(StreamEndToEnd, APhoneThatGoesAwayMidStreamLeavesNoPipelineAndCanStreamAgain) {
    {
        std::unique_ptr<PhoneClient> client = connect(phone);
        ASSERT_NO_FATAL_FAILURE(startStream(*client));
        ASSERT_TRUE(startedPipeline());
        client->close();
    }
    EXPECT_TRUE(noPipelineLive());

    std::unique_ptr<PhoneClient> again = connect(phone);
    ASSERT_NO_FATAL_FAILURE(startStream(*again));
    const std::shared_ptr<FakeCapturePipeline> pipeline = startedPipeline(1);
    ASSERT_TRUE(pipeline);
    EXPECT_EQ(pipelines->live(), 1);

    // A new start replaces the running stream rather than adding a second capture.
    ASSERT_NO_FATAL_FAILURE(startStream(*again));
    ASSERT_TRUE(startedPipeline(2));
    EXPECT_EQ(pipelines->live(), 1);

    again->send(ControlMessage{ControlMessage::StopStream{}});
    EXPECT_TRUE(noPipelineLive());
}

} // namespace
} // namespace skarvo::e2e
