// VideoDatagramTests.cpp
//
// Cutting packets into datagrams and joining them again over a tunnel that loses, reorders,
// repeats and wraps frame numbers.
#include "StreamCore/Wire/VideoDatagram.hpp"
#include "StreamCore/Wire/VideoDatagramFragmenter.hpp"
#include "StreamCore/Wire/VideoDatagramReassembler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace skarvo {
namespace {

using Event = VideoDatagramReassembler::Event;

// Writes the ten header bytes by hand, numbers big-endian, followed by the body. Nothing is
// checked, so tests can also build headers that break the rules, such as a count of 0, and the
// reassembler is tested without relying on the fragmenter.
Bytes datagram(std::uint32_t frame, std::uint16_t index, std::uint16_t count, const Bytes& body = {}) {
    // The header goes into room for the body too: inserting into a vector of exactly the
    // header's size reads as an overflow to GCC 12's release build.
    Bytes out;
    out.reserve(10 + body.size());
    out = {VideoDatagram::kTag,
           VideoDatagram::kVersion,
           static_cast<std::uint8_t>(frame >> 24),
           static_cast<std::uint8_t>(frame >> 16),
           static_cast<std::uint8_t>(frame >> 8),
           static_cast<std::uint8_t>(frame),
           static_cast<std::uint8_t>(index >> 8),
           static_cast<std::uint8_t>(index),
           static_cast<std::uint8_t>(count >> 8),
           static_cast<std::uint8_t>(count)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// These two build expected events, so a test can compare the whole result of receive(), including
// the order of loss and frame.
Event frameEvent(Bytes bytes) { return {VideoDatagramFrameEvent{std::move(bytes)}}; }
Event lostEvent(std::int64_t count) { return {VideoDatagramLostEvent{count}}; }

// A limit of 13 leaves three bytes per datagram after the ten of the header, so five packet bytes
// are split into three and two. Both datagrams carry the same frame number and count 2; the number
// goes up once per packet, not per datagram.
TEST(VideoDatagramFragmenter, GoldenBytes) {
    VideoDatagramFragmenter fragmenter(0x01020304);
    const auto datagrams = fragmenter.fragments(Bytes{1, 2, 3, 4, 5}, 13);
    ASSERT_TRUE(datagrams);
    EXPECT_EQ(*datagrams, (std::vector<Bytes>{
                              {0x56, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x02, 1, 2, 3},
                              {0x56, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02, 4, 5},
                          }));
    EXPECT_EQ(fragmenter.nextFrame(), 0x01020305u);
}

// The room per datagram is the limit less ten, and the count is the packet size divided by that,
// rounded up, but at least 1 and at most 4096. With room for three, 12,288 bytes give exactly 4096
// and one byte more is refused. An empty packet still needs one datagram, and that needs a limit
// of at least 11. The largest limit would expose an overflow in the rounding.
TEST(VideoDatagramFragmenter, DatagramSizes) {
    struct Case {
        const char* name;
        std::size_t packetBytes;
        std::int64_t maxDatagramBytes;
        std::optional<std::size_t> datagrams;
    };
    const Case cases[] = {
        {"no room for packet bytes", 5, 10, std::nullopt},
        {"negative size", 5, -1, std::nullopt},
        {"one byte per datagram", 5, 11, 5},
        {"exact fit", 6, 13, 2},
        {"empty packet", 0, 11, 1},
        {"empty packet and no room", 0, 10, std::nullopt},
        {"4096 fragments", 4096 * 3, 13, 4096},
        {"one byte more than 4096 fragments hold", 4096 * 3 + 1, 13, std::nullopt},
        {"huge datagrams", 100, std::numeric_limits<std::int64_t>::max(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoDatagramFragmenter fragmenter(41);
        const Bytes packet(c.packetBytes, 0x33);
        const auto datagrams = fragmenter.fragments(packet, c.maxDatagramBytes);
        // The number is used up even when nothing can be sent, so the receiver counts it lost.
        EXPECT_EQ(fragmenter.nextFrame(), 42u);
        ASSERT_EQ(datagrams.has_value(), c.datagrams.has_value());
        if (!datagrams)
            continue;
        ASSERT_EQ(datagrams->size(), *c.datagrams);
        std::size_t carried = 0;
        for (std::size_t i = 0; i < datagrams->size(); ++i) {
            const Bytes& d = (*datagrams)[i];
            // Fatal, as the header bytes up to index 9 are read below.
            ASSERT_GE(d.size(), 10u);
            EXPECT_LE(static_cast<std::int64_t>(d.size()), c.maxDatagramBytes);
            EXPECT_EQ((Bytes(d.begin(), d.begin() + 6)), (Bytes{0x56, 0x01, 0, 0, 0, 41}));
            // Both bytes matter in the case of 4096 fragments, whose last index, 4095, is written
            // as 15 and 255.
            EXPECT_EQ(d[6] * 256 + d[7], static_cast<int>(i));
            EXPECT_EQ(static_cast<std::size_t>(d[8] * 256 + d[9]), *c.datagrams);
            // All datagrams but the last must be filled to the limit; otherwise the count would be
            // higher than needed.
            if (i + 1 < datagrams->size()) {
                EXPECT_EQ(static_cast<std::int64_t>(d.size()), c.maxDatagramBytes);
            }
            carried += d.size() - 10;
        }
        // The filler bytes are all alike, so this proves the amount and not the order, which the
        // golden bytes cover.
        EXPECT_EQ(carried, c.packetBytes);
    }
}

// The packet goes out under the highest 32-bit number and the next one is 0, by unsigned overflow.
TEST(VideoDatagramFragmenter, FrameNumbersWrap) {
    VideoDatagramFragmenter fragmenter(4294967295u);
    const auto datagrams = fragmenter.fragments(Bytes{7}, 100);
    ASSERT_TRUE(datagrams);
    EXPECT_EQ(((*datagrams)[0][2] << 24 | (*datagrams)[0][3] << 16 | (*datagrams)[0][4] << 8 | (*datagrams)[0][5]),
              static_cast<int>(0xFFFFFFFF));
    EXPECT_EQ(fragmenter.nextFrame(), 0u);
}

TEST(VideoDatagramReassembler, MalformedDatagramsChangeNothing) {
    // Valid as it stands: a single fragment that would be delivered at once. The variants made
    // from it can thus fail only for the one thing changed in them.
    const Bytes good = datagram(5, 0, 1, {1});
    Bytes badTag = good;
    badTag[0] = 0x57;
    Bytes badVersion = good;
    badVersion[1] = 2;
    struct Case {
        const char* name;
        Bytes datagram;
    };
    const Case cases[] = {
        {"nine bytes", Bytes(good.begin(), good.begin() + 9)},
        {"empty", {}},
        {"wrong tag", badTag},
        {"version 2", badVersion},
        {"count 0", datagram(5, 0, 0)},
        {"count above 4096", datagram(5, 0, 4097)},
        {"index equal to count", datagram(5, 2, 2)},
        {"index above count", datagram(5, 9, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoDatagramReassembler reassembler;
        EXPECT_TRUE(reassembler.receive(c.datagram).empty());
        // Still empty, so a malformed datagram must not set the number from which losses are
        // counted.
        EXPECT_EQ(reassembler.last(), std::nullopt);
        EXPECT_EQ(reassembler.framesInFlight(), 0u);
        EXPECT_EQ(reassembler.bytesInFlight(), 0);
    }
}

// 4096 is the highest count accepted, one below the 4097 refused above. The bodies hold the index
// modulo 256, so a fragment joined in the wrong place would usually show.
TEST(VideoDatagramReassembler, LargestFragmentCountIsAccepted) {
    VideoDatagramReassembler reassembler;
    Bytes expected;
    std::vector<Event> events;
    for (std::uint16_t i = 0; i < 4096; ++i) {
        expected.push_back(static_cast<std::uint8_t>(i));
        // Overwritten on each pass, so the comparison below looks at the call that completes the
        // frame.
        events = reassembler.receive(datagram(3, i, 4096, {static_cast<std::uint8_t>(i)}));
    }
    EXPECT_EQ(events, std::vector<Event>{frameEvent(expected)});
}

// The first fragment accepted sets last() to the number just before its frame, which makes the gap
// zero on completion. For frame 0 that is 4294967295, by wrapping. The second half arrives first,
// yet the bytes must come out in index order.
TEST(VideoDatagramReassembler, FirstFrameToCompleteIsNeverPrecededByLoss) {
    for (const std::uint32_t first : {0u, 5u, 4294967295u}) {
        SCOPED_TRACE(first);
        VideoDatagramReassembler reassembler;
        EXPECT_TRUE(reassembler.receive(datagram(first, 1, 2, {2})).empty());
        EXPECT_EQ(reassembler.last(), first - 1);
        EXPECT_EQ(reassembler.receive(datagram(first, 0, 2, {1})), std::vector<Event>{frameEvent({1, 2})});
        EXPECT_EQ(reassembler.last(), first);
        EXPECT_EQ(reassembler.bytesInFlight(), 0);
    }
}

TEST(VideoDatagramReassembler, ALaterFrameCompletingFirstCountsTheOnesBetweenAsLost) {
    VideoDatagramReassembler reassembler;
    EXPECT_TRUE(reassembler.receive(datagram(20, 0, 2, {1})).empty());
    // Counting started at 20, so last() was 19 and 23 - 19 - 1 = 3 frames are lost: 20, 21 and 22.
    // The loss must come before the frame it precedes.
    EXPECT_EQ(reassembler.receive(datagram(23, 0, 1, {9})), (std::vector<Event>{lostEvent(3), frameEvent({9})}));
    EXPECT_EQ(reassembler.framesInFlight(), 0u); // frame 20 was dropped with the delivery
    // The other half of a frame already reported lost must not open a new entry, which could never
    // be delivered.
    EXPECT_TRUE(reassembler.receive(datagram(20, 1, 2, {2})).empty());
    EXPECT_EQ(reassembler.framesInFlight(), 0u);
}

TEST(VideoDatagramReassembler, GapsAfterADeliveryAreCounted) {
    VideoDatagramReassembler reassembler;
    // A fragment without a body still completes its frame and delivers an empty packet.
    EXPECT_EQ(reassembler.receive(datagram(7, 0, 1)), std::vector<Event>{frameEvent({})});
    // 8 and 9 are missing between 7 and 10.
    EXPECT_EQ(reassembler.receive(datagram(10, 0, 1, {1})), (std::vector<Event>{lostEvent(2), frameEvent({1})}));
    EXPECT_EQ(reassembler.receive(datagram(11, 0, 1, {2})), std::vector<Event>{frameEvent({2})});
    // Delivered and older frames give nothing.
    EXPECT_TRUE(reassembler.receive(datagram(11, 0, 1, {2})).empty());
    // Frame 9 was counted as lost when 10 arrived; delivering it now would break the order and
    // make that count wrong.
    EXPECT_TRUE(reassembler.receive(datagram(9, 0, 1, {3})).empty());
    EXPECT_EQ(reassembler.last(), 11u);
}

TEST(VideoDatagramReassembler, ACompletedFrameDropsOlderUnfinishedOnes) {
    VideoDatagramReassembler reassembler;
    EXPECT_EQ(reassembler.receive(datagram(10, 0, 1)).size(), 1u);
    EXPECT_TRUE(reassembler.receive(datagram(11, 0, 3, Bytes(100, 1))).empty());
    EXPECT_TRUE(reassembler.receive(datagram(13, 0, 2, Bytes(50, 3))).empty());
    // Counts bodies without their headers: 100 and 50.
    EXPECT_EQ(reassembler.bytesInFlight(), 150);
    // One loss, since 12 - 10 - 1 = 1. Frame 13 is newer than the delivered one and can still
    // complete.
    EXPECT_EQ(reassembler.receive(datagram(12, 0, 1, {7})), (std::vector<Event>{lostEvent(1), frameEvent({7})}));
    // Frame 11 went, frame 13 stays.
    EXPECT_EQ(reassembler.framesInFlight(), 1u);
    EXPECT_EQ(reassembler.bytesInFlight(), 50);
    EXPECT_TRUE(reassembler.receive(datagram(11, 1, 3, {1})).empty());
    // No loss is reported, as 13 directly follows 12. The body is the 50 bytes kept from before
    // with the late byte at the end.
    EXPECT_EQ(reassembler.receive(datagram(13, 1, 2, {4})), std::vector<Event>{frameEvent([] {
                  Bytes b(50, 3);
                  b.push_back(4);
                  return b;
              }())});
}

TEST(VideoDatagramReassembler, DuplicatesAndReorderedFragments) {
    VideoDatagramReassembler reassembler;
    EXPECT_TRUE(reassembler.receive(datagram(1, 2, 3, {3})).empty());
    EXPECT_TRUE(reassembler.receive(datagram(1, 2, 3, {9, 9})).empty()); // duplicate: the first copy stays
    // Still one byte: the two bytes of the duplicate neither replace the first copy nor count
    // towards the limit.
    EXPECT_EQ(reassembler.bytesInFlight(), 1);
    EXPECT_TRUE(reassembler.receive(datagram(1, 0, 3, {1})).empty());
    EXPECT_EQ(reassembler.receive(datagram(1, 1, 3, {2})), std::vector<Event>{frameEvent({1, 2, 3})});
    // A repeat after delivery is in the past and must not start the frame again.
    EXPECT_TRUE(reassembler.receive(datagram(1, 1, 3, {2})).empty());
}

TEST(VideoDatagramReassembler, ADifferentFragmentCountDiscardsThePartial) {
    VideoDatagramReassembler reassembler;
    EXPECT_TRUE(reassembler.receive(datagram(4, 0, 3, {1, 1})).empty());
    // The datagram that disagrees is dropped together with the partial, which is why the same one
    // has to be sent again below before the frame can complete.
    EXPECT_TRUE(reassembler.receive(datagram(4, 1, 2, {2})).empty());
    EXPECT_EQ(reassembler.framesInFlight(), 0u);
    EXPECT_EQ(reassembler.bytesInFlight(), 0);
    // Starting over with the new count works.
    EXPECT_TRUE(reassembler.receive(datagram(4, 1, 2, {2})).empty());
    // No loss is reported although the partial was thrown away: last() is still 3, directly before
    // this frame.
    EXPECT_EQ(reassembler.receive(datagram(4, 0, 2, {1})), std::vector<Event>{frameEvent({1, 2})});
}

// Numbers are compared by their distance modulo 2^32, so 0 follows 4294967295 without a gap. From
// 0 to 3 the frames 1 and 2 are lost. A plain comparison would take 0 for an old frame and stop
// delivering after the wrap.
TEST(VideoDatagramReassembler, NumberingWrapsAroundZero) {
    VideoDatagramReassembler reassembler;
    EXPECT_EQ(reassembler.receive(datagram(4294967294u, 0, 1, {1})).size(), 1u);
    EXPECT_EQ(reassembler.receive(datagram(4294967295u, 0, 1, {2})), std::vector<Event>{frameEvent({2})});
    EXPECT_EQ(reassembler.receive(datagram(0, 0, 1, {3})), std::vector<Event>{frameEvent({3})});
    EXPECT_EQ(reassembler.receive(datagram(3, 0, 1, {4})), (std::vector<Event>{lostEvent(2), frameEvent({4})}));
    // Numbers just behind zero are now in the past.
    EXPECT_TRUE(reassembler.receive(datagram(4294967295u, 0, 1, {5})).empty());
}

// At most 16 unfinished frames are held, so the 17th pushes out frame 1. That gives no event by
// itself; the loss is reported when a later frame completes.
TEST(VideoDatagramReassembler, TheSeventeenthUnfinishedFrameDropsTheOldest) {
    VideoDatagramReassembler reassembler;
    for (std::uint32_t frame = 1; frame <= 17; ++frame)
        EXPECT_TRUE(reassembler.receive(datagram(frame, 0, 2, {static_cast<std::uint8_t>(frame)})).empty());
    EXPECT_EQ(reassembler.framesInFlight(), 16u);
    EXPECT_EQ(reassembler.bytesInFlight(), 16);
    // Frame 1's first half is gone, so its second half alone completes nothing.
    EXPECT_TRUE(reassembler.receive(datagram(1, 1, 2, {0})).empty());
    EXPECT_EQ(reassembler.framesInFlight(), 16u);
    // Frame 2 is whole again, so it was not the one dropped. Its delivery reports the one loss
    // before it, frame 1.
    EXPECT_EQ(reassembler.receive(datagram(2, 1, 2, {0})), (std::vector<Event>{lostEvent(1), frameEvent({2, 0})}));
}

TEST(VideoDatagramReassembler, TheOldestIsFoundAcrossTheWrap) {
    VideoDatagramReassembler reassembler;
    // Six of the 17 numbers lie before the wrap, 4294967290 to 4294967295, and eleven after it, 0
    // to 10.
    const std::uint32_t first = 4294967290u;
    for (std::uint32_t i = 0; i < 17; ++i)
        EXPECT_TRUE(reassembler.receive(datagram(first + i, 0, 2, {1})).empty());
    // Frames 4294967290 … 10 were held; the dropped one is 4294967290, not 0.
    EXPECT_TRUE(reassembler.receive(datagram(first, 1, 2, {2})).empty());
    // Frame 0 can complete only if its first half was kept; choosing the oldest by plain value
    // would have dropped it. The six frames before the wrap are reported as lost.
    EXPECT_EQ(reassembler.receive(datagram(0, 1, 2, {2})), (std::vector<Event>{lostEvent(6), frameEvent({1, 2})}));
}

TEST(VideoDatagramReassembler, AFrameAboveTheByteLimitDropsItself) {
    VideoDatagramReassembler reassembler;
    // One such body fits under the byte limit and two do not.
    const Bytes fiveMiB(5 * 1024 * 1024, 0xAA);
    EXPECT_TRUE(reassembler.receive(datagram(1, 0, 3, fiveMiB)).empty());
    EXPECT_EQ(reassembler.bytesInFlight(), 5 * 1024 * 1024);
    // No other frame is held that could make room, so the frame being received goes, with both its
    // fragments.
    EXPECT_TRUE(reassembler.receive(datagram(1, 1, 3, fiveMiB)).empty());
    EXPECT_EQ(reassembler.framesInFlight(), 0u);
    EXPECT_EQ(reassembler.bytesInFlight(), 0);
    // The dropped frame shows up as the loss before the next delivery.
    EXPECT_EQ(reassembler.receive(datagram(2, 0, 1, {1})), (std::vector<Event>{lostEvent(1), frameEvent({1})}));
}

// The frame number travels in the packet itself so deliveries can be checked against it.
Bytes numberedPacket(std::uint32_t frame, std::mt19937& rng) {
    // At least four bytes, to hold the frame number. 3,000 bytes need six datagrams at the 590
    // bytes of room used below, so most packets span several.
    Bytes packet(std::uniform_int_distribution<std::size_t>(4, 3000)(rng));
    for (std::uint8_t& b : packet)
        b = static_cast<std::uint8_t>(rng());
    // Written after the random fill, which would overwrite it, and big-endian to match how the
    // test reads it back.
    for (int i = 0; i < 4; ++i)
        packet[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(frame >> (24 - 8 * i));
    return packet;
}

// Sends 400 packets through the fragmenter, then drops, repeats and shuffles the datagrams, and
// feeds the rest to the reassembler. Deliveries must match the packets byte for byte, come in
// order, and add up with the reported losses.
TEST(VideoDatagramReassembler, LossyReorderingTunnelDeliversIntactFramesInOrder) {
    struct Case {
        const char* name;
        double loss;
        double duplication;
        // Datagrams are shuffled within consecutive blocks of this size; 1 leaves their order
        // alone.
        std::size_t reorderWindow;
        // The two high starting numbers make the numbering wrap within the 400 packets: from
        // 4294967200, the 97th packet is frame 0.
        std::uint32_t firstFrame;
    };
    const Case cases[] = {
        {"clean", 0, 0, 1, 0},
        {"reordered", 0, 0, 8, 100},
        {"duplicated", 0, 0.2, 1, 4294967000u},
        {"lossy", 0.05, 0, 1, 0},
        {"everything across the wrap", 0.03, 0.1, 12, 4294967200u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded anew for each case, so one case's draws do not depend on those before it.
        std::mt19937 rng(777);
        std::bernoulli_distribution lose(c.loss), duplicate(c.duplication);
        VideoDatagramFragmenter fragmenter(c.firstFrame);
        std::vector<Bytes> packets;
        std::vector<Bytes> wire;
        for (int i = 0; i < 400; ++i) {
            // Read before fragments(), which uses the number up and moves on to the next.
            const std::uint32_t frame = fragmenter.nextFrame();
            packets.push_back(numberedPacket(frame, rng));
            std::optional<std::vector<Bytes>> datagrams = fragmenter.fragments(packets.back(), 600);
            ASSERT_TRUE(datagrams);
            for (Bytes& d : *datagrams) {
                // Drawn per datagram and not per packet, so a frame can lose one fragment and stay
                // unfinished.
                if (lose(rng))
                    continue;
                // The copy has to be pushed before the original is moved from.
                if (duplicate(rng))
                    wire.push_back(d);
                wire.push_back(std::move(d));
            }
        }
        for (std::size_t at = 0; at < wire.size(); at += c.reorderWindow)
            std::shuffle(wire.begin() + static_cast<std::ptrdiff_t>(at),
                         wire.begin() + static_cast<std::ptrdiff_t>(std::min(at + c.reorderWindow, wire.size())), rng);

        VideoDatagramReassembler reassembler;
        std::optional<std::uint32_t> previous;
        // Counting starts just before the first frame the reassembler accepted.
        const std::uint32_t firstAccepted = std::uint32_t{wire[0][2]} << 24 | std::uint32_t{wire[0][3]} << 16 |
                                            std::uint32_t{wire[0][4]} << 8 | wire[0][5];
        // pendingLoss carries the count from a loss event to the frame that must follow it.
        std::int64_t pendingLoss = 0, delivered = 0, lost = 0;
        for (const Bytes& d : wire) {
            for (const Event& event : reassembler.receive(d)) {
                if (event.kind() == Event::Kind::Lost) {
                    pendingLoss = std::get<Event::Lost>(event.value).count;
                    lost += pendingLoss;
                    continue;
                }
                const Bytes& bytes = std::get<Event::Frame>(event.value).bytes;
                ASSERT_GE(bytes.size(), 4u);
                const std::uint32_t frame = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                                            std::uint32_t{bytes[2]} << 8 | bytes[3];
                // Unsigned subtraction gives the packet's index across the wrap too: frame 5 after
                // a start at 4294967200 is 101.
                EXPECT_EQ(bytes, packets[frame - c.firstFrame]);
                // The first delivery has no predecessor to measure from; its loss is covered by
                // the total at the end.
                if (previous) {
                    // Frame 10 after frame 7 needs a loss of 2. A frame delivered twice or out of
                    // order gives a difference that no reported count matches.
                    EXPECT_EQ(static_cast<std::int64_t>(frame - *previous) - 1, pendingLoss);
                }
                // Cleared so that a frame arriving without a loss event is expected to follow its
                // predecessor directly.
                pendingLoss = 0;
                previous = frame;
                ++delivered;
            }
        }
        ASSERT_TRUE(previous);
        EXPECT_LE(reassembler.framesInFlight(), VideoDatagramReassembler::kMaxFramesInFlight);
        // Without loss or reordering all 400 must arrive, and duplicates must change neither
        // number.
        if (c.loss == 0 && c.reorderWindow == 1) {
            EXPECT_EQ(delivered, 400);
            EXPECT_EQ(lost, 0);
        } else {
            // A frame overtaken by a later one is given up, so only a share arrives; every
            // number up to the last delivery that was not delivered was reported lost.
            EXPECT_GT(delivered, 100);
        }
        // All numbers from the first accepted to the last delivered are accounted for once. Frames
        // still unfinished after the last delivery are in neither sum.
        EXPECT_EQ(delivered + lost, static_cast<std::int64_t>(*previous - firstAccepted) + 1);
    }
}

} // namespace
} // namespace skarvo
