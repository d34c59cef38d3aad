// GrabCadenceTests.cpp
#include "StreamCore/Video/GrabCadence.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace skarvo {
namespace {

using std::chrono::milliseconds;
using Time = GrabCadence::Clock::time_point;

// The 1000 ms offset keeps these times away from the clock's zero point, so a default-constructed
// time cannot pass for at(0).
Time at(int millis) { return Time{} + milliseconds(1000 + millis); }

// One step of a capture: a grab that ran (beginning when it began, giving a picture or not), or
// a change noticed at a moment; then when the next grab is due.
struct Step {
    // A grab uses picture and a change uses bringsForward; nextDue is checked after both.
    enum Kind { grab, change } kind;
    int millis;           // when the grab began, or when the change was noticed
    bool picture = false; // a grab's
    int nextDue = 0;      // when the next grab is due after the step
    bool bringsForward = false; // a change's answer
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(GrabCadence, ChangesAreReadAtOnceButPicturesStayOneIntervalApart) {
    // Interval 10 ms; the first grab is due at 0.
    const Case cases[] = {
        {"ticks keep their cadence",
         {{Step::grab, 0, true, 10}, {Step::grab, 10, false, 20}, {Step::grab, 20, true, 30}}},
        {"a late tick is not caught up on, and the picture it read keeps the next one an interval away",
         {{Step::grab, 0, true, 10}, {Step::grab, 27, true, 37}, {Step::grab, 37, false, 47}}},
        {"a late tick without a picture is followed at once",
         {{Step::grab, 0, true, 10}, {Step::grab, 27, false, 27}, {Step::change, 28, false, 27, false}}},
        {"a tick that ran a little late pushes the next one back by as much after a picture",
         {{Step::grab, 0, true, 10}, {Step::grab, 11, true, 21}, {Step::grab, 21, false, 31}}},
        {"a change after a quiet spell is read at once",
         {{Step::grab, 0, true, 10}, {Step::grab, 10, false, 20}, {Step::grab, 20, false, 30},
          {Step::change, 23, false, 23, true}, {Step::grab, 23, true, 33}}},
        {"a change within an interval of the last picture waits for its end",
         {{Step::grab, 0, false, 10}, {Step::grab, 10, true, 20}, {Step::change, 12, false, 20, false},
          {Step::grab, 20, true, 30}}},
        {"a change after a picture read early waits one interval from it, not for the old tick",
         {{Step::grab, 0, true, 10}, {Step::grab, 10, false, 20}, {Step::change, 14, false, 14, true},
          {Step::grab, 14, true, 24}, {Step::change, 18, false, 24, false}, {Step::change, 30, false, 24, false}}},
        {"a change past the interval with no tick yet brings the tick forward",
         {{Step::grab, 0, true, 10}, {Step::grab, 10, false, 20}, {Step::change, 19, false, 19, true},
          {Step::grab, 19, false, 29}, {Step::change, 21, false, 21, true}}},
        {"a change before the first picture is read at once",
         {{Step::grab, 0, false, 10}, {Step::change, 3, false, 3, true}, {Step::grab, 3, true, 13}}},
        {"a change at the very moment the tick is due changes nothing",
         {{Step::grab, 0, false, 10}, {Step::change, 10, false, 10, false}}},
    };
    for (const Case& test : cases) {
        GrabCadence cadence(milliseconds(10));
        // Times and pictures accumulate across the steps of a case, so each step depends on those
        // before it and cannot be reordered.
        cadence.start(at(0));
        EXPECT_EQ(cadence.next(), at(0)) << test.name;
        for (std::size_t index = 0; index < test.steps.size(); ++index) {
            const Step& step = test.steps[index];
            if (step.kind == Step::grab) {
                cadence.grabbed(at(step.millis), step.picture);
            } else {
                // The answer tells whether the due time moved earlier, which a caller waiting for
                // the old time needs to know.
                EXPECT_EQ(cadence.changed(at(step.millis)), step.bringsForward) << test.name << ", step " << index;
            }
            EXPECT_EQ(cadence.next(), at(step.nextDue)) << test.name << ", step " << index;
        }
    }
}

TEST(GrabCadence, ACappedRateSpacesTheTicksAndPicturesAnew) {
    GrabCadence cadence(milliseconds(10));
    cadence.start(at(0));
    cadence.grabbed(at(0), true);
    // The new interval applies from the next grab on: the tick at 10 stays, and the picture read
    // there puts the following one at 10 + 40 = 50.
    cadence.setInterval(milliseconds(40));
    EXPECT_EQ(cadence.next(), at(10)) << "the tick already set keeps its time";
    EXPECT_FALSE(cadence.changed(at(5)));
    cadence.grabbed(at(10), true);
    EXPECT_EQ(cadence.next(), at(50));
    EXPECT_FALSE(cadence.changed(at(30))) << "within the new interval of the last picture";
    EXPECT_EQ(cadence.next(), at(50));
    cadence.grabbed(at(50), false);
    // The last picture was at 10, so its interval ended at 50; the change at 60 is free to pull
    // the tick forward from 90.
    EXPECT_TRUE(cadence.changed(at(60)));
    EXPECT_EQ(cadence.next(), at(60));
}

TEST(GrabCadence, StartingAgainForgetsTheLastPicture) {
    GrabCadence cadence(milliseconds(10));
    cadence.start(at(0));
    cadence.grabbed(at(0), true);
    cadence.start(at(2));
    cadence.grabbed(at(2), false);
    // changed alone would not prove the reset: with the picture at 0 remembered, the grab would
    // still move forward, but to 10. The due time of 4 below settles it.
    EXPECT_TRUE(cadence.changed(at(4))) << "no picture since the start: read at once";
    EXPECT_EQ(cadence.next(), at(4));
}

TEST(GrabCadence, APointerAloneAfterAQuietSpellIsHeldUntilTheWindowChangesOrItsGraceEnds) {
    GrabCadence cadence(milliseconds(40));
    cadence.start(at(0));
    EXPECT_FALSE(cadence.mayHoldPointerAlone()) << "the first picture is read whatever changed";
    cadence.grabbed(at(0), true);
    EXPECT_FALSE(cadence.mayHoldPointerAlone()) << "a picture just went";
    cadence.grabbed(at(40), false);
    // The rest of the test builds on a hold being permitted here, so a failure ends it.
    ASSERT_TRUE(cadence.mayHoldPointerAlone()) << "quiet since";

    // A hold takes the place of the grab due at 80: nothing is reported as read, and the due time
    // moves on by the grace alone, not by a whole interval.
    cadence.heldPointerAlone(at(80));
    EXPECT_EQ(cadence.next(), at(84)) << "held for 4 ms";
    EXPECT_FALSE(cadence.mayHoldPointerAlone()) << "the grab ending a hold reads";
    // The last picture dates from 0, so its interval is long over and the change can shorten the
    // hold from 84 to 81.
    EXPECT_TRUE(cadence.changed(at(81))) << "the press's repaint ends the hold at once";
    EXPECT_EQ(cadence.next(), at(81));
    cadence.grabbed(at(81), true);
    EXPECT_EQ(cadence.next(), at(121)) << "the rate is kept from the picture that showed both";
    EXPECT_FALSE(cadence.mayHoldPointerAlone());
    EXPECT_FALSE(cadence.changed(at(90))) << "the next change waits for the interval";

    // A hold no change ends, then a pointer that keeps moving: held once, not at every tick.
    cadence.grabbed(at(121), false);
    // This hold is due to end at 165, so a change noticed at 170 would only delay the grab and is
    // turned down.
    cadence.heldPointerAlone(at(161));
    EXPECT_FALSE(cadence.changed(at(170))) << "a change after the grace is no sooner than the grab due";
    cadence.grabbed(at(165), true);
    EXPECT_EQ(cadence.next(), at(205));
    EXPECT_FALSE(cadence.mayHoldPointerAlone()) << "the pointer moved on since the last picture";
    cadence.grabbed(at(205), true);
    EXPECT_EQ(cadence.next(), at(245));

    // These values fit a quarter of the interval with a ceiling of 4 ms: 8 ms gives 2 ms, 16 ms
    // gives 4 ms, and 1000 ms still gives 4 ms. That is why the 40 ms cadence above holds for 4 ms
    // and not 10.
    const struct {
        milliseconds interval;
        std::chrono::microseconds grace;
    } graces[] = {{milliseconds(8), std::chrono::microseconds(2000)},
                  {milliseconds(16), std::chrono::microseconds(4000)},
                  {milliseconds(1000), std::chrono::microseconds(4000)}};
    for (const auto& g : graces)
        EXPECT_EQ(GrabCadence(g.interval).pointerGrace(), g.grace) << g.interval.count() << " ms";
}

TEST(GrabCadence, TheRepaintAfterAPictureOfThePointerAloneIsReadAtOnceOnceASpell) {
    // The press's repaint comes after the picture of the pointer alone (its hold's grace ran out
    // on a busy desktop, or a tick read the window between the move and the repaint): it does
    // not wait an interval behind it. Interval 40 ms; quiet since the picture at 0.
    struct Spell {
        const char* name;
        bool held;
    };
    // Both ways into the exception must behave alike; they differ only in when the pointer's
    // picture is read, at 84 after the hold or at 80 by the tick.
    for (const Spell spell : {Spell{"held, the grace ran out", true}, Spell{"read by a tick", false}}) {
        GrabCadence cadence(milliseconds(40));
        cadence.start(at(0));
        cadence.grabbed(at(0), true);
        cadence.grabbed(at(40), false);
        int read = 80;
        if (spell.held) {
            cadence.heldPointerAlone(at(80));
            read = 84;
        }
        // The third argument marks a picture in which only the pointer had changed. It still sets
        // the due time a full interval ahead.
        cadence.grabbed(at(read), true, true);
        EXPECT_EQ(cadence.next(), at(read + 40)) << spell.name;
        // By the ordinary rule a change at 90 would wait until 124 or 120. The exception reads it
        // at once and is then used up, so the change at 95 waits for 130.
        EXPECT_TRUE(cadence.changed(at(90))) << spell.name << ": the repaint";
        EXPECT_EQ(cadence.next(), at(90)) << spell.name;
        cadence.grabbed(at(90), true);
        EXPECT_EQ(cadence.next(), at(130)) << spell.name << ": the rate is kept from the repaint's picture";
        EXPECT_FALSE(cadence.changed(at(95))) << spell.name << ": once a spell, the change after waits";
        EXPECT_EQ(cadence.next(), at(130)) << spell.name;
    }

    // Not after a picture that showed a change, nor after one that was not the first of a spell.
    GrabCadence cadence(milliseconds(40));
    cadence.start(at(0));
    cadence.grabbed(at(0), true);
    cadence.grabbed(at(40), false);
    // The only difference from the spell above is the false flag, and with it the change at 90 has
    // to wait until 120.
    cadence.grabbed(at(80), true, false);
    EXPECT_FALSE(cadence.changed(at(90))) << "the quiet spell ended with a change of the window";
    // The flag is set this time, but the grab before it, at 80, also gave a picture, so there was
    // no quiet spell and the change at 130 waits for 160.
    cadence.grabbed(at(120), true, true);
    EXPECT_FALSE(cadence.changed(at(130))) << "the pointer alone, but right after a picture";
}

} // namespace
} // namespace skarvo
