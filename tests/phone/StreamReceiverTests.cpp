// StreamReceiverTests.cpp
//
// The phone's checks of received video: packets as frames on the connection, and the same
// packets cut into datagrams that arrive reordered, repeated or not at all.
#include "tools/skarvo-phone/StreamReceiver.hpp"

#include "StreamCore/Wire/VideoDatagramFragmenter.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace skarvo {
namespace {

using ViolationKind = StreamViolation::Kind;

// A small packet; keyframes carry two parameter sets.
VideoPacket packet(std::uint32_t seq, bool keyframe) {
    VideoPacket result;
    result.seq = seq;
    result.isKeyframe = keyframe;
    if (keyframe)
        result.parameterSets = {Bytes{0x67, 1}, Bytes{0x68, 2}};
    // A four-byte length of 2 and two bytes. The last one is the low byte of the sequence number,
    // 0xFE for 0xFFFFFFFE, so neighbouring packets differ in content too and a mix-up would show.
    result.payload = Bytes{0, 0, 0, 2, 0x65, static_cast<std::uint8_t>(seq)};
    return result;
}

// The two things about a packet that the rows vary; packet() fills in the rest.
struct Sent {
    std::uint32_t seq;
    bool keyframe;
};

// Keeps the order but drops sequence numbers and descriptions, so a row can list its violations as
// plain kinds.
std::vector<ViolationKind> kindsOf(const std::vector<StreamViolation>& violations) {
    std::vector<ViolationKind> kinds;
    for (const StreamViolation& violation : violations)
        kinds.push_back(violation.kind);
    return kinds;
}

TEST(StreamReceiver, ChecksSequenceAndKeyframesOfFrames) {
    // A violation does not always hold a packet back. One that lacks a keyframe at the start or
    // after a gap is reported and still passed on, while a repeated or late one is reported and
    // dropped.
    struct Case {
        const char* name;
        std::vector<Sent> sent;
        std::vector<std::uint32_t> passed; // sequence numbers passed on
        std::vector<ViolationKind> violations;
        // Counts the jumps, while missing adds up the numbers skipped: going from 6 to 9 is one
        // gap with two missing.
        std::int64_t gaps;
        std::int64_t missing;
    };
    // In the row with the repeat, 3 after 1 makes a gap of one. The second 3 and the late 2 are
    // out of order, and neither moves the last number, so 4 follows 3 cleanly. The late 2 does not
    // lower the missing count either. In the last row 0 directly follows 0xFFFFFFFF, because the
    // 32-bit number wraps.
    const Case cases[] = {
        {"in order", {{0, true}, {1, false}, {2, false}}, {0, 1, 2}, {}, 0, 0},
        {"a gap healed by a keyframe", {{5, true}, {6, false}, {9, true}, {10, false}}, {5, 6, 9, 10}, {}, 1, 2},
        {"a gap without a keyframe", {{5, true}, {7, false}, {8, false}}, {5, 7, 8}, {ViolationKind::NotKeyframeAfterGap}, 1, 1},
        {"a start without a keyframe", {{3, false}, {4, true}}, {3, 4}, {ViolationKind::NotKeyframeAtStart}, 0, 0},
        {"a repeat and a late packet are not passed on",
         {{1, true}, {3, true}, {3, true}, {2, false}, {4, false}},
         {1, 3, 4},
         {ViolationKind::OutOfOrder, ViolationKind::OutOfOrder},
         1,
         1},
        {"numbers wrap", {{0xFFFFFFFE, true}, {0xFFFFFFFF, false}, {0, false}, {1, false}}, {0xFFFFFFFE, 0xFFFFFFFF, 0, 1}, {}, 0, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A new receiver for each row, since it remembers the last sequence number.
        StreamReceiver receiver;
        std::vector<std::uint32_t> passed;
        for (const Sent& sent : row.sent) {
            const VideoPacket original = packet(sent.seq, sent.keyframe);
            if (const std::optional<VideoPacket> got = receiver.receiveFrame(original.frame().payload)) {
                // What is passed on must equal what was sent, parameter sets and payload included.
                EXPECT_EQ(*got, original);
                passed.push_back(got->seq);
            }
        }
        EXPECT_EQ(passed, row.passed);
        EXPECT_EQ(kindsOf(receiver.tally().violations), row.violations);
        EXPECT_EQ(receiver.tally().gaps, row.gaps);
        EXPECT_EQ(receiver.tally().missing, row.missing);
        // Refused packets are not counted, so the tally matches what was passed on.
        EXPECT_EQ(receiver.tally().packets, static_cast<std::int64_t>(row.passed.size()));
    }
}

TEST(StreamReceiver, NamesTheFaultAndTheSequenceNumber) {
    StreamReceiver receiver;
    receiver.receiveFrame(packet(5, true).frame().payload);
    // Packets 6 and 7 are missing between 5 and 8, hence the gap of 2 in the description.
    receiver.receiveFrame(packet(8, false).frame().payload);
    ASSERT_EQ(receiver.tally().violations.size(), 1u);
    const StreamViolation& violation = receiver.tally().violations.front();
    EXPECT_EQ(violation.seq, 8u);
    EXPECT_EQ(violation.description, "packet 8 follows a gap of 2 after packet 5 but is no keyframe");
}

TEST(StreamReceiver, CountsUnreadablePacketsWithoutLosingTheRun) {
    StreamReceiver receiver;
    receiver.receiveFrame(packet(1, true).frame().payload);
    // Ten zero bytes that cannot be read as a packet.
    const Bytes cut(10, 0);
    EXPECT_FALSE(receiver.receiveFrame(cut));
    // Packet 2 still follows 1 without a gap, so the unreadable one did not change the number
    // expected next.
    EXPECT_TRUE(receiver.receiveFrame(packet(2, false).frame().payload));
    ASSERT_EQ(kindsOf(receiver.tally().violations), std::vector<ViolationKind>{ViolationKind::Unreadable});
    // No sequence number could be read, so the violation has none and its description gives the
    // length instead.
    EXPECT_FALSE(receiver.tally().violations.front().seq);
    EXPECT_NE(receiver.tally().violations.front().description.find("10 bytes"), std::string::npos);
}

TEST(StreamReceiver, ARestartedStreamMayBeginAnywhereButWithAKeyframe) {
    StreamReceiver receiver;
    receiver.receiveFrame(packet(40, true).frame().payload);
    // Forgets the last number. Without this, 0 after 40 would be out of order and dropped.
    receiver.restart();
    EXPECT_TRUE(receiver.receiveFrame(packet(0, true).frame().payload)) << "a new run starting lower was refused";
    receiver.restart();
    // The number 1 would follow 0, but after a restart that does not matter: the first packet has
    // to be a keyframe. It is passed on and reported.
    EXPECT_TRUE(receiver.receiveFrame(packet(1, false).frame().payload));
    EXPECT_EQ(kindsOf(receiver.tally().violations), std::vector<ViolationKind>{ViolationKind::NotKeyframeAtStart});
    // Neither the step from 40 to 0 nor the one from 0 to 1 counts as a gap.
    EXPECT_EQ(receiver.tally().gaps, 0);
}

// Datagrams of `packets`, each packet cut into datagrams of at most `size` bytes.
std::vector<std::vector<Bytes>> datagramsOf(const std::vector<VideoPacket>& packets, std::int64_t size) {
    // One fragmenter cuts all packets in turn, as a single sender would. The outer index of the
    // result is the position of the packet, which the test with dropped datagrams relies on.
    VideoDatagramFragmenter fragmenter;
    std::vector<std::vector<Bytes>> result;
    for (const VideoPacket& each : packets)
        result.push_back(*fragmenter.fragments(each.frame().payload, size));
    return result;
}

TEST(StreamReceiver, JoinsReorderedDatagramsAndChecksWhatTheyCarry) {
    const std::vector<VideoPacket> packets = {packet(1, true), packet(2, false), packet(3, false)};
    // Small enough to cut the keyframe into several datagrams. The check below makes sure there
    // are more than two, so that reversing them is a real reordering.
    std::vector<std::vector<Bytes>> datagrams = datagramsOf(packets, 16);
    ASSERT_GT(datagrams[0].size(), 2u);
    StreamReceiver receiver;
    std::vector<VideoPacket> passed;
    // A datagram may complete no packet or several, so the result is a list to loop over.
    auto feed = [&](const Bytes& datagram) {
        for (VideoPacket& got : receiver.receiveDatagram(datagram))
            passed.push_back(std::move(got));
    };
    // Each packet's datagrams backwards, one of them twice.
    for (std::vector<Bytes>& frame : datagrams) {
        std::reverse(frame.begin(), frame.end());
        for (const Bytes& datagram : frame)
            feed(datagram);
        // After the reversal this is the datagram sent first. It comes again when the packet is
        // already complete, and must neither pass the packet on twice nor count as a lost frame.
        feed(frame.front());
    }
    EXPECT_EQ(passed, packets);
    EXPECT_TRUE(receiver.tally().violations.empty());
    EXPECT_EQ(receiver.tally().datagramFramesLost, 0);
}

TEST(StreamReceiver, CountsLostDatagramFramesAndChecksTheGapTheyLeave) {
    struct Case {
        const char* name;
        std::vector<Sent> sent;
        // A position in sent, not a sequence number: 1 means the packet numbered 2.
        std::size_t dropped;                     // one datagram of this packet never arrives
        std::vector<std::uint32_t> passed;
        std::vector<ViolationKind> violations;
    };
    const Case cases[] = {
        {"a lost picture, the next a keyframe", {{1, true}, {2, false}, {3, true}}, 1, {1, 3}, {}},
        {"a lost picture followed by one that needs it",
         {{1, true}, {2, false}, {3, false}},
         1,
         {1, 3},
         {ViolationKind::NotKeyframeAfterGap}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<VideoPacket> packets;
        for (const Sent& sent : row.sent)
            packets.push_back(packet(sent.seq, sent.keyframe));
        const std::vector<std::vector<Bytes>> datagrams = datagramsOf(packets, 20);
        StreamReceiver receiver;
        std::vector<std::uint32_t> passed;
        for (std::size_t index = 0; index < datagrams.size(); ++index)
            for (std::size_t fragment = 0; fragment < datagrams[index].size(); ++fragment) {
                // Only the first datagram is withheld. Any others of that packet still arrive, so
                // the receiver may hold a picture it can never finish and has to give it up when
                // later ones come.
                if (index == row.dropped && fragment == 0)
                    continue;
                for (const VideoPacket& got : receiver.receiveDatagram(datagrams[index][fragment]))
                    passed.push_back(got.seq);
            }
        EXPECT_EQ(passed, row.passed);
        // The lost picture itself is no violation. What counts is the next one: 3 after 1 is fine
        // as a keyframe and reported otherwise.
        EXPECT_EQ(kindsOf(receiver.tally().violations), row.violations);
        // Each packet that was not passed on must be counted as lost: three sent and two passed
        // make one.
        EXPECT_EQ(receiver.tally().datagramFramesLost,
                  static_cast<std::int64_t>(row.sent.size() - row.passed.size()));
    }
}

} // namespace
} // namespace skarvo
