// ViewportMotionTests.cpp
//
// Flings that decelerate or spring back into bounds and settle there, spring transitions
// between views, and the exponential approach, stepped frame by frame as the view runs them.
#include "StreamCore/Viewing/ViewportMotion.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <random>

namespace skarvo {
namespace {

using Elapsed = ViewportMotion::Elapsed;
using namespace std::chrono_literals;

// A 120 Hz frame lasts about 8.33 ms, which a whole count of milliseconds could not hold, so
// Elapsed has to be a floating-point duration for this to convert.
constexpr Elapsed kFrame = 1.0s / 120;
// Bounds the search in settlingTime to about 1200 frames, and also serves as a very late moment at
// which a glide is checked to be still at rest.
constexpr Elapsed kLongest = 10s;

// A tall phone area showing a wide window; at zoom 2 the centre's x may go from 0.25 to 0.75.
ViewportLayout motionPhoneLayout() { return ViewportLayout({0, 0, 400, 800}, {1600, 1000}, 4); }

// When the glide first says it is finished, stepping frame by frame; nothing within 10 s.
std::optional<Elapsed> settlingTime(const ViewportMotion::Glide& glide) {
    // The first frame tested is 0, so a glide that never moves reports 0 s. The answer falls on a
    // frame and can lie up to one frame after the true settling moment, but the frame before it
    // was seen unfinished.
    for (Elapsed t{0}; t <= kLongest; t += kFrame)
        if (glide.isFinished(t))
            return t;
    // An empty result makes the callers' ASSERT_TRUE fail, so a glide that never finishes shows up
    // as a failed test and not as an endless loop.
    return std::nullopt;
}

// Zoom 9 is above the layout's limit of 4, so the glide has to start at 4, and its range must be
// taken from that bounded zoom and not from the one asked for.
TEST(ViewportGlide, StartsAtABoundedZoomWithTheRangeOfThatZoom) {
    const ViewportLayout layout = motionPhoneLayout();
    const ViewportMotion::Glide glide({9, {0.1, 0.5}}, {0.2, 0}, layout);
    // Zoom 2 shows half the width and leaves the centre 0.25 to 0.75; zoom 4 shows a quarter,
    // which leaves 0.125 to 0.875. The x of 0.1 is therefore outside and must survive
    // construction, or the view would jump on the first frame instead of springing in.
    EXPECT_EQ(glide.start, (Viewport{4, {0.1, 0.5}})); // the centre is not clamped
    EXPECT_EQ(glide.range, layout.centerRange(4));
    EXPECT_EQ(glide.viewport(0s), glide.start);
    // A glide moves only the centre; the zoom stays at its starting value however late it is
    // asked.
    EXPECT_EQ(glide.viewport(3s).zoom, 4);
}

// With no speed, and 0.4 inside 0.25 to 0.75, there is neither a fling nor a spring to run, so the
// very first frame may already end the motion.
TEST(ViewportGlide, WithoutVelocityInsideItsRangeIsFinishedAtOnce) {
    const ViewportMotion::Glide glide({2, {0.4, 0.5}}, {0, 0}, motionPhoneLayout());
    EXPECT_TRUE(glide.isFinished(0s));
    EXPECT_EQ(glide.viewport(1s), (Viewport{2, {0.4, 0.5}}));
}

TEST(ViewportGlide, DeceleratesFreelyToWhereTheFlingComesToRest) {
    // Keeping 0.998 of the speed each millisecond means v(t) = v0 * exp(-t / tau), where tau
    // solves exp(-0.001 / tau) = 0.998. The whole path of such a fling is v0 * tau, so tau, about
    // half a second, turns a starting speed into a distance.
    const double tau = -1 / (1000 * std::log(0.998));
    EXPECT_NEAR(tau, 0.49950, 1e-5);
    const ViewportMotion::Glide glide({2, {0.3, 0.5}}, {0.4, 0}, motionPhoneLayout());
    // 0.3 + 0.4 * 0.4995 is about 0.4998. That lies inside the range at zoom 2, so no spring takes
    // part and the pure deceleration is what gets measured.
    const double rest = 0.3 + 0.4 * tau;
    // The speed keeps 0.998 of itself every millisecond.
    const double step = glide.viewport(0.101s).center.x - glide.viewport(0.1s).center.x;
    // Distances covered in two neighbouring milliseconds stand in for the speed: under exponential
    // decay their ratio is the same 0.998 as that of the speeds themselves.
    const double nextStep = glide.viewport(0.102s).center.x - glide.viewport(0.101s).center.x;
    EXPECT_NEAR(nextStep / step, 0.998, 1e-6);
    const std::optional<Elapsed> settled = settlingTime(glide);
    ASSERT_TRUE(settled);
    // The decay never quite reaches its limit, so the glide counts as finished while a small
    // remainder is left; 0.0005 is the most this test grants.
    EXPECT_NEAR(glide.viewport(*settled).center.x, rest, 0.0005);
    // This pins the settling time to one frame. It cannot ask for a negative time unless the glide
    // was finished at once, which this speed rules out.
    EXPECT_FALSE(glide.isFinished(*settled - kFrame));
    EXPECT_EQ(glide.viewport(*settled).center.y, 0.5);
}

// Covers both ways of needing the spring: a fling that leaves the range on its way, and a start
// that is already outside it. Whichever it is, the resting place is the free one if that lies
// inside the range, and otherwise the nearer end.
TEST(ViewportGlide, SpringsIntoItsRangeAndSettlesThere) {
    struct Case {
        const char* name;
        Viewport from;
        PlanePoint velocity;
        double restsAt; // x
    };
    // The free resting place is x + v * 0.4995. From 0.5 at speed 1 it is 0.9995, so the glide
    // ends at 0.75. From 0.1 at speed 3 it is about 1.6, so the far end wins although the start
    // was beyond the near one. From 0.1 at 0.5 it is about 0.35, inside, and is kept as it is.
    const Case cases[] = {
        {"a fling past the right end", {2, {0.5, 0.5}}, {1, 0}, 0.75},
        {"a fling past the left end", {2, {0.5, 0.5}}, {-1, 0}, 0.25},
        {"starting outside, flung further out", {2, {0.1, 0.5}}, {-0.5, 0}, 0.25},
        {"starting outside, resting beyond the far end", {2, {0.1, 0.5}}, {3, 0}, 0.75},
        {"starting outside, resting inside", {2, {0.1, 0.5}}, {0.5, 0}, 0.1 + 0.5 * 0.49950},
        {"starting outside at rest", {2, {0.9, 0.5}}, {0, 0}, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ViewportMotion::Glide glide(c.from, c.velocity, motionPhoneLayout());
        const std::optional<Elapsed> settled = settlingTime(glide);
        ASSERT_TRUE(settled);
        EXPECT_LT(*settled, 2s);
        EXPECT_NEAR(glide.viewport(*settled).center.x, c.restsAt, 0.0001);
        // Looking again at ten seconds catches a spring that is called finished while merely
        // passing through its target.
        EXPECT_NEAR(glide.viewport(kLongest).center.x, c.restsAt, 0.0001);
    }
}

TEST(ViewportGlide, EveryFlingSettlesWithinItsRange) {
    const ViewportLayout layout = motionPhoneLayout();
    // The fixed seed keeps a failing round repeatable with the same toolchain. The engine's
    // numbers are laid down by the standard, but the distributions' are not, so another standard
    // library may try other flings.
    std::mt19937 random(103);
    std::uniform_real_distribution<double> zoom(0.5, 6);
    std::uniform_real_distribution<double> centre(-0.5, 1.5);
    std::uniform_real_distribution<double> speed(-20, 20);
    for (int round = 0; round < 300; ++round) {
        // Both axes get their own position and speed, so one may spring while the other
        // decelerates freely; the glide may only finish when both are at rest. Draws inside one
        // pair of braces run left to right, but the order of the two arguments is up to the
        // compiler.
        const ViewportMotion::Glide glide({zoom(random), {centre(random), centre(random)}},
                                          {speed(random), speed(random)}, layout);
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const std::optional<Elapsed> settled = settlingTime(glide);
        // The assertions here are fatal, so the first bad round ends the test and its trace names
        // the round.
        ASSERT_TRUE(settled);
        const Viewport rest = glide.viewport(*settled);
        ASSERT_GE(rest.center.x, glide.range.x.lower - 0.0005);
        ASSERT_LE(rest.center.x, glide.range.x.upper + 0.0005);
        ASSERT_GE(rest.center.y, glide.range.y.lower - 0.0005);
        ASSERT_LE(rest.center.y, glide.range.y.upper + 0.0005);
        // Once settled it stays there.
        ASSERT_NEAR(glide.viewport(*settled + 5s).center.x, rest.center.x, 0.0005);
        ASSERT_NEAR(glide.viewport(*settled + 5s).center.y, rest.center.y, 0.0005);
    }
}

// Run backwards, the motion formulas would put the centre to the right of 0.1, somewhere the view
// never was. Times below zero must give the start itself, compared exactly.
TEST(ViewportGlide, TimeBeforeTheStartIsTheStart) {
    const ViewportMotion::Glide glide({2, {0.1, 0.5}}, {-3, 0}, motionPhoneLayout());
    EXPECT_EQ(glide.viewport(-1s), glide.start);
}

// The two checks of isFinished bracket the duration between 0.6 and 0.7 s. The motion itself is
// asymptotic, so the exact end is only compared much later, at 5 s, and with a tolerance.
TEST(ViewportTransition, SpringsFromOneViewToTheOtherInAboutTwoThirdsOfASecond) {
    const ViewportMotion::Transition transition({1, {0.5, 0.5}}, {4, {0.2, 0.8}});
    EXPECT_EQ(transition.progress(0s), 0);
    EXPECT_EQ(transition.viewport(0s), transition.from);
    EXPECT_EQ(transition.progress(-1s), 0);
    EXPECT_FALSE(transition.isFinished(0.6s));
    EXPECT_TRUE(transition.isFinished(0.7s));
    EXPECT_NEAR(transition.viewport(5s).zoom, 4, 1e-9);
    EXPECT_NEAR(transition.viewport(5s).center.x, 0.2, 1e-9);

    // Halfway in progress the zoom is halfway in logarithmic measure, the centre linearly.
    Elapsed low{0}, high{1};
    // Bisection for the moment when progress is one half. It needs progress to be below one half
    // at 0 s, above it at 1 s and rising between. Sixty halvings shrink the interval as far as a
    // double can resolve.
    for (int i = 0; i < 60; ++i) {
        const Elapsed middle = (low + high) / 2;
        (transition.progress(middle) < 0.5 ? low : high) = middle;
    }
    // Logarithmic halfway from zoom 1 to 4 is sqrt(1 * 4) = 2, where a linear blend would give
    // 2.5. The centre's halfway point is the plain mean: (0.5 + 0.2) / 2 = 0.35 and (0.5 + 0.8) /
    // 2 = 0.65.
    const Viewport halfway = transition.viewport(low);
    EXPECT_NEAR(halfway.zoom, 2, 1e-9);
    EXPECT_NEAR(halfway.center.x, 0.35, 1e-9);
    EXPECT_NEAR(halfway.center.y, 0.65, 1e-9);

    // Progress only rises.
    double previous = 0;
    // Together the two assertions rule out overshoot: progress neither falls back nor passes 1, so
    // the view does not swing beyond its target.
    for (Elapsed t{0}; t < 1s; t += kFrame) {
        const double progress = transition.progress(t);
        ASSERT_GE(progress, previous);
        ASSERT_LE(progress, 1);
        previous = progress;
    }
}

TEST(ViewportApproach, MovesByTheShareTheRateGivesAndNotBeforeTheStart) {
    const Viewport current{1, {0.5, 0.5}};
    const Viewport target{3, {0.7, 0.1}};
    EXPECT_EQ(ViewportMotion::approach(current, target, 0s, 10), current);
    EXPECT_EQ(ViewportMotion::approach(current, target, -0.5s, 10), current);
    // The share covered is 1 - exp(-rate * time), here 1 - exp(-1), about 0.632. That takes the
    // zoom from 1 to about 2.264, x to about 0.626 and y to about 0.247.
    const double k = 1 - std::exp(-10 * 0.1);
    const Viewport moved = ViewportMotion::approach(current, target, 0.1s, 10);
    // Here the zoom is blended linearly, unlike in a transition, where the same share would apply
    // to its logarithm.
    EXPECT_NEAR(moved.zoom, 1 + 2 * k, 1e-12);
    EXPECT_NEAR(moved.center.x, 0.5 + 0.2 * k, 1e-12);
    EXPECT_NEAR(moved.center.y, 0.5 - 0.4 * k, 1e-12);
    // After 10 s the remaining share is exp(-100), so the target is reached within rounding and
    // not passed.
    const Viewport late = ViewportMotion::approach(current, target, 10s, 10);
    EXPECT_NEAR(late.zoom, 3, 1e-12);
}

} // namespace
} // namespace skarvo
