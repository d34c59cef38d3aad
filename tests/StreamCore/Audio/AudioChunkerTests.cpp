// AudioChunkerTests.cpp
//
// Sound into 10 ms chunks: what a buffer completes, how the time base follows and restarts,
// mono and planar input, buffers shorter than they claim, and a chunk the encoder refuses.
#include "StreamCore/Audio/AudioChunker.hpp"
#include "StreamCore/Audio/AudioPlayout.hpp"
#include "StreamCore/Audio/SampleClock.hpp"

#include <gtest/gtest.h>

#include <set>

namespace skarvo {
namespace {

// Feeds counted ramps of samples to an AudioChunker and checks the packets it returns, the samples
// it keeps pending and the chunks its encoder callback received. The fixture's encoder records
// what it is given and can be told to refuse chosen chunks, which separates numbering from timing.
// Further tests drive SampleClock and AudioPlayout directly. Both carry state from call to call,
// so the order of the calls in those tests is part of what they check. Times are in nanoseconds,
// and this constant is one millisecond of them.
constexpr std::uint64_t kMs = 1'000'000;

// The instant a count of nanoseconds on the uptime clock stands for, as the packets carry it.
constexpr UptimeClock::time_point at(std::uint64_t nanos) { return UptimeClock::fromNanos(nanos); }

// Holds a chunker whose encoder writes to chunks and reads refused through the captured this. Both
// members are declared after chunker and so are constructed later, which means the encoder must
// not run before the fixture is complete.
class AudioChunkerTest : public ::testing::Test {
protected:
    AudioChunker chunker{[this](std::span<const float> chunk) -> std::optional<Bytes> {
                             chunks.emplace_back(chunk.begin(), chunk.end());
                             // The chunk was recorded just above, so size() - 1 is its zero-based
                             // index. A refused chunk therefore still counts in chunks.
                             if (refused.contains(chunks.size() - 1))
                                 return std::nullopt;
                             // The encoded form is one byte holding the chunk's number counted
                             // from one.
                             return Bytes{static_cast<std::uint8_t>(chunks.size())};
                         },
                         [] { return at(777); }};
    std::vector<std::vector<float>> chunks;
    // Zero-based indexes of the chunks the encoder turns down, to be set before the append that
    // reaches them.
    std::set<std::size_t> refused;
};

// Each sample equals start plus its index, so a value found in a chunk tells which input position
// it came from.
std::vector<float> ramp(std::size_t samples, float start = 0) {
    std::vector<float> values(samples);
    for (std::size_t i = 0; i < samples; ++i)
        values[i] = start + static_cast<float>(i);
    return values;
}

TEST_F(AudioChunkerTest, BuffersFillChunksAndTheTimeFollowsTheSamples) {
    // 1200 samples are 600 stereo frames, or 12.5 ms. One chunk takes 480 frames (960 samples),
    // which leaves 120 frames (240 samples) pending.
    const std::vector<float> first = ramp(1200);
    std::vector<AudioPacket> packets = chunker.append(AudioChunker::Interleaved{first, 2}, 600, at(1000 * kMs));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].seq, 0u);
    EXPECT_EQ(packets[0].captureNanos, 1000 * kMs);
    EXPECT_EQ(packets[0].encodedNanos, 777u);
    EXPECT_EQ(packets[0].frameCount, 480);
    EXPECT_EQ(chunker.pendingSamples(), 240u);

    // 12.5 ms after the first buffer: continuous with the 120 frames still pending.
    const std::vector<float> second = ramp(720, 1200);
    // The 240 pending samples and these 720 make exactly 960, so one chunk completes and nothing
    // is left over.
    packets = chunker.append(AudioChunker::Interleaved{second, 2}, 360, at(1000 * kMs + 12'500'000));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].seq, 1u);
    // The packet is stamped with the time of its first frame, which was pending from the first
    // buffer: 1000 ms plus 480 frames is 1010 ms, not the 1012.5 ms at which the second buffer
    // arrived.
    EXPECT_EQ(packets[0].captureNanos, 1010 * kMs);
    EXPECT_EQ(chunker.pendingSamples(), 0u);
    EXPECT_EQ(chunks[1].front(), 960.0f) << "the second chunk starts where the first ended";
}

// Sends two half chunks and moves the second off its expected time. A shift of 1.9 ms is still
// taken as continuous, while 3 ms in either direction is not.
TEST_F(AudioChunkerTest, ABufferOffTheTimeLineStartsOver) {
    struct Case {
        const char* name;
        std::int64_t offsetNanos; // of the second buffer from where it should be
        std::size_t pendingAfter;
        // Compared only when pendingAfter is 0, since the other cases yield no packet.
        std::uint64_t packetTime;
    };
    const Case cases[] = {
        {"on time", 0, 0, 1000 * kMs},
        {"1.9 ms late", 1'900'000, 0, 1000 * kMs},
        {"3 ms late", 3'000'000, 480, 0},
        {"3 ms early", -3'000'000, 480, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioChunker fresh([](std::span<const float>) { return Bytes{1}; }, [] { return at(0); });
        // 480 interleaved stereo samples are 240 frames, or 5 ms, so the second buffer is due at
        // 1005 ms.
        const std::vector<float> half = ramp(480);
        EXPECT_TRUE(fresh.append(AudioChunker::Interleaved{half, 2}, 240, at(1000 * kMs)).empty());
        // The sum is done in signed numbers because the offset may be negative: 3 ms early gives
        // 1002 ms.
        const std::uint64_t second = static_cast<std::uint64_t>(1005 * static_cast<std::int64_t>(kMs) + c.offsetNanos);
        const std::vector<AudioPacket> packets = fresh.append(AudioChunker::Interleaved{half, 2}, 240, at(second));
        // When the halves join, all 960 samples leave as one chunk. When they do not, 480 samples
        // remain and no packet comes out.
        EXPECT_EQ(fresh.pendingSamples(), c.pendingAfter);
        if (c.pendingAfter == 0) {
            ASSERT_EQ(packets.size(), 1u);
            EXPECT_EQ(packets[0].captureNanos, c.packetTime);
        } else {
            EXPECT_TRUE(packets.empty());
        }
    }
}

TEST_F(AudioChunkerTest, MonoPlanarAndShortBuffersBecomeStereoWithinTheirBounds) {
    struct Case {
        const char* name;
        std::function<std::vector<AudioPacket>(AudioChunker&)> append;
        std::size_t pending;    // samples kept after the buffer
        // A left value of 0 marks a case in which no chunk completes. The ramps start at 1 or
        // 1000, so a real first sample is not mistaken for that mark.
        float left, right;      // of the first frame
    };
    const std::vector<float> mono = ramp(480, 1);
    const std::vector<float> three = ramp(480 * 3, 1);
    const std::vector<float> left = ramp(480, 1);
    const std::vector<float> right = ramp(480, 1000);
    const std::vector<float> shortRight = ramp(100, 1000);
    // Mono is copied to both sides, and of three channels the first two are kept. A claim of 480
    // frames is cut to what the buffer holds: 480 samples read as stereo are 240 frames, so 480
    // samples stay pending. In planar input an empty right side repeats the left, a right side of
    // 100 samples limits the result to 100 frames (200 samples), and an empty left side yields
    // nothing.
    const Case cases[] = {
        {"mono", [&](AudioChunker& c) { return c.append(AudioChunker::Interleaved{mono, 1}, 480, at(0)); }, 0, 1, 1},
        {"three channels",
         [&](AudioChunker& c) { return c.append(AudioChunker::Interleaved{three, 3}, 480, at(0)); }, 0, 1, 2},
        {"frames beyond the buffer",
         [&](AudioChunker& c) { return c.append(AudioChunker::Interleaved{mono, 2}, 480, at(0)); }, 480, 0, 0},
        {"planar",
         [&](AudioChunker& c) { return c.append(AudioChunker::Planar{{left, right}}, 480, at(0)); }, 0, 1, 1000},
        {"planar, right empty",
         [&](AudioChunker& c) { return c.append(AudioChunker::Planar{{left, {}}}, 480, at(0)); }, 0, 1, 1},
        {"planar, right shorter",
         [&](AudioChunker& c) { return c.append(AudioChunker::Planar{{left, shortRight}}, 480, at(0)); }, 200, 0, 0},
        {"planar, left empty",
         [&](AudioChunker& c) { return c.append(AudioChunker::Planar{{{}, right}}, 480, at(0)); }, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> seen;
        AudioChunker fresh(
            [&](std::span<const float> chunk) {
                seen.emplace_back(chunk.begin(), chunk.end());
                return Bytes{1};
            },
            [] { return at(0); });
        c.append(fresh);
        EXPECT_EQ(fresh.pendingSamples(), c.pending);
        if (c.left != 0) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0][0], c.left);
            EXPECT_EQ(seen[0][1], c.right);
        } else {
            EXPECT_TRUE(seen.empty());
        }
    }
}

// 1440 frames make three chunks, of which the middle one is refused. The third goes out with seq
// 1, directly after seq 0, yet keeps its true time of 20 ms, so the gap shows in the times and not
// in the numbers.
TEST_F(AudioChunkerTest, ARefusedChunkSpendsTimeButNoSeq) {
    refused = {1};
    const std::vector<float> sound = ramp(960 * 3);
    const std::vector<AudioPacket> packets = chunker.append(AudioChunker::Interleaved{sound, 2}, 1440, at(0));
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1].seq, 1u);
    EXPECT_EQ(packets[1].captureNanos, 20 * kMs);
}

TEST(SampleClockTest, TimesFollowTheCountAndReanchorOnBreaksAndDrift) {
    // Each stamp takes a frame count and the time at which those frames ended, and answers the
    // time at which they started.
    SampleClock clock;
    // 480 frames last 10 ms. Read times jitter by a few ms: the count keeps the steps exact.
    EXPECT_EQ(clock.stamp(480, at(110 * kMs), SampleClock::Continuity::continuous), at(100 * kMs));
    // The reading alone would give 123 - 10 = 113 ms, but the count continues from 100 ms to 110
    // ms.
    EXPECT_EQ(clock.stamp(480, at(123 * kMs), SampleClock::Continuity::continuous), at(110 * kMs));
    EXPECT_EQ(clock.stamp(480, at(127 * kMs), SampleClock::Continuity::continuous), at(120 * kMs));
    // 25 ms of drift moves the anchor to the clock.
    EXPECT_EQ(clock.stamp(480, at(165 * kMs), SampleClock::Continuity::continuous), at(155 * kMs));
    // The count goes on from the moved anchor: 155 ms plus 10 ms.
    EXPECT_EQ(clock.stamp(480, at(175 * kMs), SampleClock::Continuity::continuous), at(165 * kMs));
    // A reported break does too, however small the difference.
    EXPECT_EQ(clock.stamp(480, at(186 * kMs), SampleClock::Continuity::broken), at(176 * kMs));
    // Frames said to end sooner after the clock's origin than they last start at the origin.
    SampleClock early;
    // 4 ms minus the 10 ms the frames last would fall below zero, so the start is held at the
    // origin.
    EXPECT_EQ(early.stamp(480, at(4 * kMs), SampleClock::Continuity::continuous), at(0));
    // The reading suggests 4 ms, but the count runs on from the origin to 10 ms.
    EXPECT_EQ(early.stamp(480, at(14 * kMs), SampleClock::Continuity::continuous), at(10 * kMs));
}

TEST(AudioPlayoutTest, HoldsPlaysAndDropsWithHysteresis) {
    using Seconds = AudioPlayout::Seconds;
    const Seconds packet{0.01};
    struct Step {
        Seconds queued;
        AudioPlayout::Action action;
        bool playing;
    };
    using A = AudioPlayout::Action;
    // One playout runs through these steps in order, since an answer depends on those before it.
    // Playing begins at 0.07 s queued, not at 0.06 s. Dropping begins at 0.16 s and then goes on
    // at 0.08 s, until 0.07 s ends it. A queue length that is not a number leaves a playing
    // playout playing.
    const Step steps[] = {
        {Seconds{0.0}, A::hold, false},  {Seconds{0.06}, A::hold, false}, {Seconds{0.07}, A::play, true},
        {Seconds{0.15}, A::play, true},  {Seconds{0.16}, A::drop, true},  {Seconds{0.08}, A::drop, true},
        {Seconds{0.07}, A::play, true},  {Seconds{std::nan("")}, A::play, true},
    };
    AudioPlayout playout;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.queued.count());
        EXPECT_EQ(playout.arrived(packet, step.queued), step.action);
        EXPECT_EQ(playout.isPlaying(), step.playing);
    }
    EXPECT_EQ(playout.arrived(packet, Seconds{0.2}), A::drop);
    // Running dry ends playing even after a drop, so the next packets are held again, also when
    // the queue length is not a number.
    playout.ranDry();
    EXPECT_FALSE(playout.isPlaying());
    EXPECT_EQ(playout.arrived(packet, Seconds{0.0}), A::hold);
    EXPECT_EQ(playout.arrived(packet, Seconds{std::nan("")}), A::hold);

    // The constructor refuses a first bound of zero or NaN, and two equal bounds.
    EXPECT_THROW(AudioPlayout(Seconds{0.0}, Seconds{0.1}), std::invalid_argument);
    EXPECT_THROW(AudioPlayout(Seconds{0.1}, Seconds{0.1}), std::invalid_argument);
    EXPECT_THROW(AudioPlayout(Seconds{std::nan("")}, Seconds{0.1}), std::invalid_argument);
}

} // namespace
} // namespace skarvo
