// StreamCommandTests.cpp
//
// The stream command against a loopback host that answers startStream with a scripted burst:
// what it hands on, what it checks and writes, when it stops and whether it asks the host to.
#include "tools/skarvo-phone/StreamCommand.hpp"

#include "SecureLink/Stores/InMemorySecretStore.hpp"
#include "SecureLink/Crypto/SystemPairingCrypto.hpp"
#include "phone/LoopbackHost.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace skarvo {
namespace {

using Clock = PhoneClient::Clock;
using ViolationKind = StreamViolation::Kind;

// The default payload is a four-byte length of 2 followed by two bytes. A test can pass a payload
// whose length does not fit, such as {0, 0, 0, 9} with nothing after it, to get a picture that
// cannot be written.
VideoPacket picture(std::uint32_t seq, bool keyframe, Bytes payload = {0, 0, 0, 2, 0x41, 0x01}) {
    VideoPacket packet;
    packet.seq = seq;
    packet.isKeyframe = keyframe;
    if (keyframe)
        packet.parameterSets = {Bytes{0x67, 0x42}, Bytes{0x68, 0xCE}};
    packet.payload = std::move(payload);
    return packet;
}

// Repeats the 9, the codec and the 30 of the request made below, as a host that grants it in full
// would.
const ControlMessage kStarted{ControlMessage::StreamStarted{StreamInfo{9, 640, 480, VideoCodec::h264, 30}}};
const ControlMessage kEnded{ControlMessage::StreamEnded{StreamEnd::windowClosed}};

TEST(StreamCommand, ChecksWritesAndStopsAsTheHostAndTheLimitsSay) {
    // One run of the command: what the host sends, the limits set, and the outcome expected. The
    // first row sends packets 1, 2, 4 and 5. All four count, packet 4 is reported because 3 is
    // missing and it is no keyframe, and packet 5 is not reported again for the same gap but
    // cannot be written.
    struct Case {
        const char* name;
        std::vector<ControlMessage> answer; // to startStream
        std::vector<Frame> frames;          // then these
        StreamCommand::Limits limits;
        bool started;
        bool endedByHost;
        std::optional<HostError> refusal;
        // Counts packets received, including those that could not be written.
        std::int64_t packets;
        std::vector<ViolationKind> violations;
        int unwritten;
        // True only where the phone's own limit ends the stream. After an end from the host or a
        // refused start there is nothing left to stop.
        bool asksToStop;
    };
    // A frame of another kind among the video. It must count neither as a packet nor as a
    // violation.
    const Frame image{FrameKind::Image, Bytes{1, 2, 3}};
    // Time limits are written from `start` and counted from each row's own run.
    const Clock::time_point start = Clock::now();
    const Case cases[] = {
        {"the host ends the stream",
         {kStarted},
         {picture(1, true).frame(), image, picture(2, false).frame(), picture(4, false).frame(),
          picture(5, false, {0, 0, 0, 9}).frame(), kEnded.frame()},
         {},
         true,
         true,
         std::nullopt,
         4,
         {ViolationKind::NotKeyframeAfterGap},
         1,
         false},
        {"the packet limit",
         {kStarted},
         {picture(1, true).frame(), picture(2, false).frame(), picture(3, false).frame()},
         {2, std::nullopt},
         true,
         false,
         std::nullopt,
         2,
         {},
         0,
         true},
        // A still window: fewer packets than asked for, and the wait ends it with what came.
        {"the time limit before the packet limit", {kStarted}, {picture(1, true).frame()}, {10, start + std::chrono::milliseconds(600)}, true, false, std::nullopt, 1, {}, 0, true},
        {"the time limit", {kStarted}, {picture(1, true).frame()}, {std::nullopt, start + std::chrono::milliseconds(600)}, true, false, std::nullopt, 1, {}, 0, true},
        {"a refused start",
         {ControlMessage{ControlMessage::Error{HostError::windowGone()}}},
         {},
         {},
         false,
         false,
         HostError::windowGone(),
         0,
         {},
         0,
         false},
    };
    InMemorySecretStore store;
    const LocalPeer phone = LocalPeer::loadOrCreate(store, "phone");
    const DeviceIdentity hostIdentity = DeviceIdentity::generate("host");
    // Holds the pin of the same identity that the loopback host is given below, so the reconnect
    // finds the key it expects.
    const KnownHost known(PeerID::random(SystemPairingCrypto()), "Desk", hostIdentity.pin(), Date{100});
    const StreamRequest request{9, 30, 2000, VideoCodec::h264, StreamScale::native};

    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto welcome = testing::LoopbackHost::welcoming("Desk", 15);
        // Messages other than startStream get the ordinary welcome answers, so the connection is
        // set up as usual. startStream gets the row's messages first and then its raw frames.
        testing::LoopbackHost host(hostIdentity, [](const KeyPin&) { return true; }, [&](const ControlMessage& message) {
            if (message.kind() != ControlMessage::Kind::startStream)
                return welcome(message);
            testing::LoopbackHost::Reply reply{row.answer};
            reply.rawFrames = row.frames;
            return reply;
        });
        PhoneClient client(phone, "Test Phone");
        client.reconnect({"127.0.0.1", host.port()}, known);
        std::ostringstream file;
        PacketWriter writer(file);
        std::vector<ControlMessage> messages;
        std::vector<std::string> notes;
        // A copy, because the rows are constant and the deadline has to be moved.
        StreamCommand::Limits limits = row.limits;
        // Keeps the distance from start and counts it from now: start plus 600 ms becomes 600 ms
        // from this point. Otherwise the time used by earlier rows would eat up the limit of later
        // ones.
        if (limits.until)
            limits.until = Clock::now() + (*row.limits.until - start);
        if (!limits.packets && !limits.until)
            limits.until = Clock::now() + std::chrono::seconds(5); // only as a guard
        const StreamCommand::Outcome outcome = StreamCommand::run(
            client, request, limits, &writer, [&](const ControlMessage& message) { messages.push_back(message); },
            [&](const std::string& note) { notes.push_back(note); });
        // Both ends are shut before host.received is read below, so the search for stopStream
        // looks at a finished record.
        client.close();
        host.stop();

        EXPECT_EQ(outcome.started, row.started);
        EXPECT_EQ(outcome.endedByHost, row.endedByHost);
        EXPECT_EQ(outcome.refusal, row.refusal);
        EXPECT_EQ(outcome.tally.packets, row.packets);
        // Only the kinds are compared; the wording of violations is left to the receiver's tests.
        std::vector<ViolationKind> violations;
        for (const StreamViolation& violation : outcome.tally.violations)
            violations.push_back(violation.kind);
        EXPECT_EQ(violations, row.violations);
        EXPECT_EQ(outcome.unwritten, row.unwritten);
        // Each violation and each unwritten packet gives one note: two in the first row, none in
        // the others.
        EXPECT_EQ(notes.size(), row.violations.size() + static_cast<std::size_t>(row.unwritten));
        // The host's answer is handed on before anything else, whether it is a start or an error.
        EXPECT_EQ(messages.front(), row.answer.front());
        EXPECT_EQ(static_cast<std::int64_t>(file.str().size()), writer.bytesWritten());
        // A refused start must leave the output empty, while every row with packets has at least
        // one that can be written.
        EXPECT_EQ(writer.bytesWritten() > 0, row.packets > 0);

        // Stops the test here if the record is too short, since the next line reads its second
        // entry. The first entry comes from setting up the connection.
        ASSERT_GE(host.received.size(), 2u);
        EXPECT_EQ(host.received[1], ControlMessage{ControlMessage::StartStream{request}});
        const bool askedToStop = std::any_of(host.received.begin(), host.received.end(), [](const ControlMessage& m) {
            return m.kind() == ControlMessage::Kind::stopStream;
        });
        EXPECT_EQ(askedToStop, row.asksToStop);
    }
}

} // namespace
} // namespace skarvo
