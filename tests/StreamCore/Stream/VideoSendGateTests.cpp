// VideoSendGateTests.cpp
//
// The video send gate's decisions over sequences of pictures, hand-overs, completions and lost
// bursts.
#include "StreamCore/Stream/VideoSendGate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skarvo {
namespace {

using Decision = VideoSendGate::Decision;

// One step: a delta frame 'd' or keyframe 'k' offered (and handed over when sent), a completed
// send 'c', a lost burst 'l', a new capture 'r'.
std::vector<Decision> run(VideoSendGate& gate, const std::string& steps) {
    std::vector<Decision> decisions;
    for (const char step : steps) {
        switch (step) {
        case 'd':
        case 'k': {
            const Decision decision = gate.offer(step == 'k');
            if (decision == Decision::send)
                gate.handedOver();
            decisions.push_back(decision);
            break;
        }
        case 'c': gate.completed(); break;
        case 'l': gate.lost(); break;
        case 'r': gate.reopen(); break;
        default: ADD_FAILURE() << "unknown step " << step;
        }
    }
    return decisions;
}

TEST(VideoSendGate, DecidesEachPicture) {
    constexpr Decision S = Decision::send;
    constexpr Decision B = Decision::dropLinkBehind;
    constexpr Decision K = Decision::dropUntilKeyframe;
    struct Case {
        const char* name;
        std::string steps;
        std::vector<Decision> expected;
        bool awaitingAfter;
        std::int64_t inFlightAfter;
    };
    const Case cases[] = {
        {"four pictures fill the slots", "dddd", {S, S, S, S}, false, 4},
        {"a fifth is dropped and shuts the gate", "ddddd", {S, S, S, S, B}, true, 4},
        {"a free slot lets no delta through a shut gate", "dddddcd", {S, S, S, S, B, K}, true, 3},
        {"a keyframe reopens the gate", "dddddcdk", {S, S, S, S, B, K, S}, false, 4},
        {"a keyframe with every slot taken is dropped too", "dddddk", {S, S, S, S, B, B}, true, 4},
        {"a lost burst shuts the gate", "dld", {S, K}, true, 1},
        {"a new capture opens the gate without a keyframe", "dldrd", {S, K, S}, false, 2},
        {"completions free the slots", "ddddccccdddd", {S, S, S, S, S, S, S, S}, false, 4},
    };
    for (const Case& c : cases) {
        VideoSendGate gate;
        EXPECT_EQ(run(gate, c.steps), c.expected) << c.name;
        EXPECT_EQ(gate.isAwaitingKeyframe(), c.awaitingAfter) << c.name;
        EXPECT_EQ(gate.inFlight(), c.inFlightAfter) << c.name;
    }
}

} // namespace
} // namespace skarvo
