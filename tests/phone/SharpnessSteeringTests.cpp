// SharpnessSteeringTests.cpp
//
// `stream --sharpness`: the zoom script played against the sharpness switch with times passed
// in, and the stream command re-requesting the stream at the other scale from a loopback host.
#include "tools/skarvo-phone/PhoneError.hpp"
#include "tools/skarvo-phone/SharpnessSteering.hpp"
#include "tools/skarvo-phone/StreamCommand.hpp"

#include "SecureLink/Crypto/SystemPairingCrypto.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"
#include "phone/LoopbackHost.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace skarvo {
namespace {

using namespace std::chrono_literals;
using Clock = PhoneClient::Clock;

// Checks when SharpnessSteering asks for a stream at another scale while a scripted zoom plays,
// first with clock values passed in by hand, then inside StreamCommand::run() against a loopback
// host. started() sets the moment from which the script's times count, poll() plays what is due
// and returns a request when the scale should change, and wakeAt() says when to poll next.
// Steering can hold a switch back while a pinch lasts or until a wait is over, so one script entry
// may need more than one poll. The requests and stream descriptions here concern one window,
// number 7.
const StreamRequest kRequest{7, 30, 2000, VideoCodec::h264, StreamScale::native};
// 800 x 600 points fit the 390-point-wide phone at 390 points: one Host point covers
// 390 / 800 * 3 = 1.4625 device pixels at fit, 2.925 at zoom 2.
const StreamInfo kStandardInfo{7, 800, 600, VideoCodec::h264, 30};
// The same window at twice the width and height of the standard stream.
const StreamInfo kNativeInfo{7, 1600, 1200, VideoCodec::h264, 30};

// Differs from kRequest in the scale alone, so comparing with it also checks that the rest of the
// request was left as it was.
StreamRequest atScale(StreamScale scale) {
    StreamRequest request = kRequest;
    request.scale = scale;
    return request;
}

TEST(SharpnessSteering, PlaysTheScriptAgainstTheSwitch) {
    std::vector<std::string> notes;
    // Script entries read time:zoom, with an optional pinch mark: fit at 0 s, zoom 2 with the
    // fingers down at 1 s, lifted at 1.5 s, back to fit at 5 s. The 800 is the window's width in
    // points.
    SharpnessSteering steering(ZoomScript::parse("0:1,1:2:pinch,1.5:2,5:1"), kRequest, 800,
                               [&](const std::string& note) { notes.push_back(note); });
    // kRequest asks for native, yet the first request is for standard: steering sets the scale
    // itself and starts low.
    EXPECT_EQ(steering.request(), atScale(StreamScale::standard));

    // Not zero, so that a time measured from the clock's epoch instead of from started() would
    // show up in the notes.
    const Clock::time_point origin = Clock::time_point{} + 100s;
    // Nothing happens before the stream has started.
    EXPECT_EQ(steering.poll(origin), std::nullopt);
    EXPECT_EQ(steering.wakeAt(), std::nullopt);
    EXPECT_FALSE(steering.finished());

    steering.started(kStandardInfo, origin);
    // The script's first entry is at 0 s, so it is due the moment the stream starts.
    EXPECT_EQ(steering.wakeAt(), origin);
    EXPECT_EQ(steering.poll(origin), std::nullopt); // at fit: 1.46 device pixels per Host point
    EXPECT_EQ(steering.wakeAt(), origin + 1s);
    EXPECT_EQ(steering.poll(origin + 500ms), std::nullopt); // nothing due: no update
    EXPECT_EQ(steering.poll(origin + 1s), std::nullopt);    // pinching: held back
    EXPECT_EQ(steering.poll(origin + 1500ms), std::nullopt); // lifted at zoom 2: wait 0.6 s
    ASSERT_TRUE(steering.wakeAt());
    // Lifted at 1.5 s plus the 0.6 s wait gives 2.1 s. That comes before the next script entry at
    // 5 s, and the earlier of the two sets the wake time.
    EXPECT_EQ(*steering.wakeAt(), origin + 2100ms);
    EXPECT_EQ(steering.poll(*steering.wakeAt()), atScale(StreamScale::native));
    EXPECT_TRUE(steering.sharpness().wantsNative());
    // With the switch made no check is pending, so the next script entry sets the time again.
    EXPECT_EQ(steering.wakeAt(), origin + 5s);

    steering.started(kNativeInfo, origin + 2300ms); // a later description moves nothing
    // Back at fit 2.9 s after the switch: 2 s to wait.
    EXPECT_EQ(steering.poll(origin + 5s), std::nullopt);
    // The last entry has been played, but the switch back is still waiting, and stopping now would
    // lose it.
    EXPECT_FALSE(steering.finished());
    ASSERT_TRUE(steering.wakeAt());
    // 5 s plus the 2 s wait.
    EXPECT_EQ(*steering.wakeAt(), origin + 7s);
    EXPECT_EQ(steering.poll(origin + 7s), atScale(StreamScale::standard));
    EXPECT_TRUE(steering.finished());
    EXPECT_EQ(steering.wakeAt(), std::nullopt);

    // Eight polls give six notes: the one before the start and the one at 0.5 s had nothing to do
    // and leave none. Ratios are shown with two decimals, 1.4625 as 1.46.
    const std::vector<std::string> expected = {
        "sharpness at 0.000 s: 1.46 device pixels per host point, at fit: stay",
        "sharpness at 1.000 s: 2.92 device pixels per host point, pinching: stay",
        "sharpness at 1.500 s: 2.92 device pixels per host point: check again after 0.600 s",
        "sharpness at 2.100 s: 2.92 device pixels per host point: switch to native",
        "sharpness at 5.000 s: 1.46 device pixels per host point, at fit: check again after 2.000 s",
        "sharpness at 7.000 s: 1.46 device pixels per host point, at fit: switch to standard",
    };
    EXPECT_EQ(notes, expected);
}

TEST(SharpnessSteering, KeepsTheScriptedZoomWithinTheViewsBounds) {
    std::vector<std::string> notes;
    // Zoom 50 is far beyond the largest zoom (2 screen points per Host point: 4.1 here), and a
    // pinch to 0.5 is below fit: both come back to what the view would show.
    SharpnessSteering steering(ZoomScript::parse("0:50,1:0.5:pinch"), kRequest, 800,
                               [&](const std::string& note) { notes.push_back(note); });
    const Clock::time_point origin = Clock::time_point{} + 10s;
    steering.started(kStandardInfo, origin);
    steering.poll(origin);
    steering.poll(origin + 1s);
    // Fatal, because the two notes are read by index next.
    ASSERT_EQ(notes.size(), 2u);
    // The upper bound in figures: 2 screen points per host point times 3 device pixels is 6.00.
    // Fit shows 390 / 800 = 0.4875 screen points per host point, and 2 / 0.4875 is the zoom of
    // about 4.1. Zoom 50 unbounded would be 73.
    EXPECT_EQ(notes[0], "sharpness at 0.000 s: 6.00 device pixels per host point: check again after 0.600 s");
    // A zoom of 0.5 taken literally would give 0.5 * 1.4625 = 0.73. The 1.20 stands for a zoom of
    // about 0.82: during a pinch the view may go below fit, but not as far as the script asks.
    EXPECT_EQ(notes[1], "sharpness at 1.000 s: 1.20 device pixels per host point, at fit, pinching: stay");
}

// The order of the members matters, since they are initialised from top to bottom: phone is loaded
// from store, and known takes its pin from hostIdentity.
struct SharpnessStream : ::testing::Test {
    InMemorySecretStore store;
    LocalPeer phone = LocalPeer::loadOrCreate(store, "phone");
    DeviceIdentity hostIdentity = DeviceIdentity::generate("host");
    KnownHost known{PeerID::random(SystemPairingCrypto()), "Desk", hostIdentity.pin(), Date{100}};

    // Only the sequence number varies, so a test can tell the streams apart while the rest of the
    // packet stays the same.
    static VideoPacket keyframe(std::uint32_t seq) {
        VideoPacket packet;
        packet.seq = seq;
        packet.isKeyframe = true;
        packet.parameterSets = {Bytes{0x67, 0x42}, Bytes{0x68, 0xCE}};
        packet.payload = {0, 0, 0, 2, 0x41, 0x01};
        return packet;
    }

    // Lists window 7 at 800 x 600 points and answers each startStream as `onStart` says.
    testing::LoopbackHost::Answer host(std::function<testing::LoopbackHost::Reply(const StreamRequest&)> onStart) {
        auto welcome = testing::LoopbackHost::welcoming("Desk", 15);
        // Captures by value, because the returned function is called long after host() has
        // returned and its locals are gone.
        return [welcome, onStart](const ControlMessage& message) -> testing::LoopbackHost::Reply {
            if (message.kind() == ControlMessage::Kind::listWindows)
                return {{ControlMessage{ControlMessage::WindowList{{WindowInfo{7, "Notes", "Editor", 800, 600}}}}}};
            if (const auto* start = std::get_if<ControlMessage::StartStream>(&message.value))
                return onStart(start->request);
            // What is neither a window list nor a stream request, such as the hello, gets the
            // usual answer.
            return welcome(message);
        };
    }
};

TEST_F(SharpnessStream, ReRequestsTheStreamAtNativeOnceTheZoomHasSettled) {
    testing::LoopbackHost loopback(hostIdentity, [](const KeyPin&) { return true; },
                                   host([](const StreamRequest& request) {
                                       const bool native = request.scale == StreamScale::native;
                                       testing::LoopbackHost::Reply reply{
                                           {ControlMessage{ControlMessage::StreamStarted{native ? kNativeInfo : kStandardInfo}}}};
                                       // One keyframe for each stream started, numbered 1 and 10,
                                       // so the sequence jumps at the switch.
                                       reply.rawFrames = {keyframe(native ? 10 : 1).frame()};
                                       return reply;
                                   }));
    PhoneClient client(phone, "Test Phone");
    client.reconnect({"127.0.0.1", loopback.port()}, known);
    std::vector<ControlMessage> messages;
    std::vector<std::string> notes;
    const auto onMessage = [&](const ControlMessage& message) { messages.push_back(message); };
    const auto onNote = [&](const std::string& note) { notes.push_back(note); };
    // Needs a connected client: it asks the host for its window list first and finds the window's
    // width there. The script is a single entry, zoom 2 from the start, so one switch is all that
    // can follow.
    SharpnessSteering steering = SharpnessSteering::forWindow(client, ZoomScript::parse("0:2"), kRequest,
                                                              Clock::now() + 10s, onMessage, onNote);
    // Taken after the window list has been fetched, so the time measured is that of run() alone.
    const Clock::time_point begun = Clock::now();
    const StreamCommand::Outcome outcome =
        StreamCommand::run(client, steering.request(), {}, nullptr, onMessage, onNote, &steering);
    const Clock::duration took = Clock::now() - begun;
    client.close();
    loopback.stop();

    EXPECT_TRUE(outcome.started);
    EXPECT_FALSE(outcome.refusal);
    // One keyframe from each of the two streams. The next check shows that the jump from 1 to 10
    // across the restart is not held against the host.
    EXPECT_EQ(outcome.tally.packets, 2);
    EXPECT_TRUE(outcome.tally.violations.empty());
    EXPECT_GE(took, 600ms); // the switch waits for the zoom to settle
    // No end was scripted, so this bound shows that run() returns by itself once steering has
    // finished.
    EXPECT_LT(took, 5s);
    // The second StartStream follows the first directly: the native request takes the place of the
    // running stream with no StopStream in between, and the only stop comes at the end.
    const std::vector<ControlMessage> expectedSent = {
        ControlMessage{ControlMessage::ListWindows{}},
        ControlMessage{ControlMessage::StartStream{atScale(StreamScale::standard)}},
        ControlMessage{ControlMessage::StartStream{atScale(StreamScale::native)}},
        ControlMessage{ControlMessage::StopStream{}},
    };
    ASSERT_GE(loopback.received.size(), 1u);
    // The hello belongs to connecting and the number of pings depends on timing, so both are left
    // out before the exact comparison.
    std::vector<ControlMessage> sent;
    for (const ControlMessage& message : loopback.received)
        if (message.kind() != ControlMessage::Kind::hello && message.kind() != ControlMessage::Kind::ping)
            sent.push_back(message);
    EXPECT_EQ(sent, expectedSent);
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes.back().find("switch to native"), std::string::npos) << notes.back();
}

TEST_F(SharpnessStream, ARefusedReRequestEndsTheStream) {
    testing::LoopbackHost loopback(hostIdentity, [](const KeyPin&) { return true; },
                                   host([](const StreamRequest& request) -> testing::LoopbackHost::Reply {
                                       // Accepts the first request, which is for standard, and
                                       // turns down the switch. Zoom 3 is well above fit, so the
                                       // native request is sure to come after the wait.
                                       if (request.scale == StreamScale::native)
                                           return {{ControlMessage{ControlMessage::Error{HostError::streamFailed()}}}};
                                       return {{ControlMessage{ControlMessage::StreamStarted{kStandardInfo}}}};
                                   }));
    PhoneClient client(phone, "Test Phone");
    client.reconnect({"127.0.0.1", loopback.port()}, known);
    // Generic, so that one lambda serves both as message callback and as note callback.
    const auto ignore = [](const auto&) {};
    SharpnessSteering steering =
        SharpnessSteering::forWindow(client, ZoomScript::parse("0:3"), kRequest, Clock::now() + 10s, ignore, ignore);
    const StreamCommand::Outcome outcome =
        StreamCommand::run(client, steering.request(), {}, nullptr, ignore, ignore, &steering);
    client.close();
    loopback.stop();

    // Stays true after the refusal, because the standard stream had started. The refusal comes
    // back in the outcome and is not thrown.
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.refusal, HostError::streamFailed());
}

TEST_F(SharpnessStream, AWindowTheHostDoesNotListIsAnError) {
    testing::LoopbackHost loopback(hostIdentity, [](const KeyPin&) { return true; },
                                   host([](const StreamRequest&) { return testing::LoopbackHost::Reply{}; }));
    PhoneClient client(phone, "Test Phone");
    client.reconnect({"127.0.0.1", loopback.port()}, known);
    StreamRequest other = kRequest;
    // The host lists window 7 alone, so 8 cannot be found.
    other.windowID = 8;
    const auto ignore = [](const auto&) {};
    try {
        SharpnessSteering::forWindow(client, ZoomScript::parse("0:3"), other, Clock::now() + 10s, ignore, ignore);
        ADD_FAILURE() << "no error";
    } catch (const PhoneError& error) {
        EXPECT_EQ(error.kind(), PhoneError::Kind::Unexpected);
        // Compared in full, since this is the sentence the user reads and it has to name the
        // window that was asked for.
        EXPECT_STREQ(error.what(), "window 8 is not in the host's window list");
    }
    client.close();
    loopback.stop();
}

} // namespace
} // namespace skarvo
