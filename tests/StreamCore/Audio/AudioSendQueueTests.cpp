// AudioSendQueueTests.cpp
//
// Sound back-pressure: what goes out at once, what waits, and which packets give way.
#include "StreamCore/Audio/AudioSendQueue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skarvo {
namespace {

AudioPacket packet(std::uint32_t seq) {
    AudioPacket made;
    made.seq = seq;
    return made;
}

// Steps: 'o' offers the next numbered packet, 'c' completes a send. Answers the numbers sent,
// in order.
std::vector<std::uint32_t> run(AudioSendQueue& queue, const std::string& steps) {
    std::vector<std::uint32_t> sent;
    std::uint32_t next = 0;
    for (const char step : steps) {
        const std::optional<AudioPacket> out = step == 'o' ? queue.offer(packet(next++)) : queue.completed();
        if (out)
            sent.push_back(out->seq);
    }
    return sent;
}

TEST(AudioSendQueue, KeepsTheNewestPacketsWhenTheLinkIsBehind) {
    struct Case {
        const char* name;
        std::string steps;
        std::vector<std::uint32_t> sent;
        std::int64_t inFlight;
        std::size_t waiting;
    };
    const Case cases[] = {
        {"four go out at once", "oooo", {0, 1, 2, 3}, 4, 0},
        {"the fifth waits", "ooooo", {0, 1, 2, 3}, 4, 1},
        {"a completion sends the waiting one", "oooooc", {0, 1, 2, 3, 4}, 4, 0},
        {"a completion with nothing waiting frees a slot", "ooooc", {0, 1, 2, 3}, 3, 0},
        {"the oldest waiting packets give way", "oooooooooocc", {0, 1, 2, 3, 6, 7}, 4, 2},
    };
    for (const Case& c : cases) {
        AudioSendQueue queue;
        EXPECT_EQ(run(queue, c.steps), c.sent) << c.name;
        EXPECT_EQ(queue.inFlight(), c.inFlight) << c.name;
        EXPECT_EQ(queue.waiting(), c.waiting) << c.name;
    }
}

TEST(AudioSendQueue, ClearingForgetsWhatWaits) {
    AudioSendQueue queue;
    run(queue, "oooooo");
    queue.clear();
    EXPECT_EQ(queue.waiting(), 0u);
    EXPECT_EQ(queue.completed(), std::nullopt);
}

} // namespace
} // namespace skarvo
