// OpusSoundCaptureTests.cpp
//
// Samples handed up in blocks of any size become 10 ms Opus packets numbered without gaps and
// stamped 10 ms apart from the blocks' capture times; a break in those times starts the
// chunking afresh; nothing comes after stop.
#include "HostKit/Audio/OpusSoundCapture.hpp"
#include "Support/FakeNanosClock.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace skarvo {
namespace {

class HandedSamples final : public SampleCapture {
public:
    void start(SoundSource, BlockSink onBlock, StopSink, Completion completion) override {
        onBlock_ = std::move(onBlock);
        completion(ListenSource::wholeMac());
    }
    void change(SoundSource, Completion completion) override { completion(ListenSource::wholeMac()); }
    void stop() override { onBlock_ = nullptr; }

    void hand(std::size_t frames, std::uint64_t captureNanos) {
        const std::vector<float> samples(2 * frames, 0.25f);
        if (onBlock_)
            onBlock_(SoundBlock{samples, frames, UptimeClock::fromNanos(captureNanos)});
    }

private:
    BlockSink onBlock_;
};

TEST(OpusSoundCaptureTest, BlocksOfAnySizeBecomeGaplessTenMillisecondPackets) {
    auto samples = std::make_shared<HandedSamples>();
    OpusSoundCapture capture(samples, std::make_shared<FakeNanosClock>());
    EXPECT_EQ(capture.format().cookie.size(), 19u);
    std::vector<AudioPacket> packets;
    capture.start(
        SoundSource::wholeMac(), [&](AudioPacket packet) { packets.push_back(std::move(packet)); }, nullptr,
        [](SoundCapture::Result) {});
    const std::uint64_t t0 = 1'000'000'000;
    samples->hand(300, t0);                              // not a packet yet
    samples->hand(660, t0 + 300 * 1'000'000'000ULL / 48000); // completes two
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].seq + 1, packets[1].seq);
    EXPECT_EQ(packets[0].captureNanos, t0);
    EXPECT_EQ(packets[1].captureNanos, t0 + 10'000'000);
    samples->hand(100, t0 + 20'000'000);  // pending
    samples->hand(480, t0 + 500'000'000); // a break: the pending samples are dropped
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[2].seq, packets[1].seq + 1) << "numbering goes on";
    EXPECT_EQ(packets[2].captureNanos, t0 + 500'000'000);
    capture.stop();
    samples->hand(480, t0 + 510'000'000);
    EXPECT_EQ(packets.size(), 3u) << "nothing after stop";
}

} // namespace
} // namespace skarvo
