// ThumbnailPacingTests.cpp
//
// A thumbnail's size and timing values, and the pacing of one connection's thumbnails on a
// stepped clock: at most two in flight, one capture start per window per second, one shared
// wake-up, and pictures of windows no longer shown never sent.
#include "StreamCore/Overview/ThumbnailPacer.hpp"
#include "StreamCore/Overview/ThumbnailSizing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

// Both sides shrink by one factor until the longer one fits the limit: 1920x1080 at 480 is divided
// by four and gives 480x270. Rounding comes after that, so 1000x241 at 500 has a short side of
// 120.5 and ends at 121. A side that would round to nothing is held at 1, as in 1000x1 at 400,
// where 0.4 becomes 1.
TEST(ThumbnailSizing, FitsTheLongestSideAndNeverEnlarges) {
    struct Case { const char* name; PlaneSize frame; double scale; std::int64_t max; PictureSize expected; };
    const Case cases[] = {
        {"scale 2, 480", {1000, 500}, 2, 480, {480, 240}},
        {"never enlarged", {100, 80}, 1, 640, {100, 80}},
        {"scale below 1 counts as 1", {100, 80}, 0.5, 640, {100, 80}},
        {"zero frame", {0, 0}, 1, 480, {1, 1}},
        {"half rounds away from zero", {241, 100}, 0.5, 640, {241, 100}},
        {"120.5 rounds to 121", {1000, 241}, 1, 500, {500, 121}},
        {"0.4 becomes 1", {1000, 1}, 1, 400, {400, 1}},
        {"tall", {1080, 1920}, 1, 480, {270, 480}},
        {"1080p at 480", {1920, 1080}, 1, 480, {480, 270}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thumbnailSize(c.frame, c.scale, c.max), c.expected);
    }
}

// Fractions of a microsecond are cut off, not rounded, and negative durations become 0. The third
// value is exactly 4294967295 microseconds, the largest 32-bit result. Two hours would be
// 7200000000 and is held at that maximum instead of wrapping round.
TEST(ThumbnailSizing, MicrosecondsSaturate) {
    EXPECT_EQ(saturatedMicros(1999ns), 1u);
    EXPECT_EQ(saturatedMicros(-5ns), 0u);
    EXPECT_EQ(saturatedMicros(std::chrono::nanoseconds(4294967295000LL)), 4294967295u);
    EXPECT_EQ(saturatedMicros(std::chrono::hours(2)), 4294967295u);
}

OverviewImage thumbnailOf(std::uint32_t id) {
    OverviewImage image;
    image.subject = OverviewImage::Subject::window(id);
    return image;
}

// Instants sit 10 s after the clock's zero point, so pacedAt(0ms) is an ordinary time and not the
// default time_point value.
UptimeClock::time_point pacedAt(std::chrono::nanoseconds offset) { return UptimeClock::time_point{} + 10s + offset; }

const ThumbnailPacer::IsListed anyWindowListed = [](std::uint32_t) { return true; };

TEST(ThumbnailPacer, ShowsTheFirst48DistinctWindowsAtABoundedSize) {
    // Holds 72 entries, because an earlier id is repeated after every fifth one: 1 2 3 4 5 4 6 and
    // so on. The first 48 entries contain just 40 different ids, so the expected 1 to 48 comes out
    // only if repeats are dropped before the limit is applied.
    std::vector<std::uint32_t> requested;
    for (std::uint32_t id = 1; id <= 60; ++id) {
        requested.push_back(id);
        if (id % 5 == 0)
            requested.push_back(id - 1); // repeats
    }
    struct Case { std::int64_t asked, used; };
    // One size below the range, one above it and one inside: 10 is raised to 64, 5000 lowered to
    // 640, and 300 is used as asked.
    for (const Case c : {Case{10, 64}, Case{5000, 640}, Case{300, 300}}) {
        ThumbnailPacer pacer;
        pacer.show(requested, c.asked);
        EXPECT_EQ(pacer.maxPixelSize(), c.used);
        std::vector<std::uint32_t> expected(48);
        std::iota(expected.begin(), expected.end(), 1u);
        EXPECT_EQ(pacer.shown(), expected);
        // A window that has just been shown is due at once, in the order of the request.
        EXPECT_EQ(pacer.due(), expected);
    }
}

// A stepped clock drives the pacer as the feed does: each finished capture is sent at once and
// its send completes when the test says so.
TEST(ThumbnailPacer, AtMostTwoInFlightAndOneCapturePerWindowPerSecond) {
    ThumbnailPacer pacer;
    pacer.show({1, 2, 3}, 480);
    std::map<std::uint32_t, std::vector<UptimeClock::time_point>> starts;
    std::size_t mostInFlight = 0;
    // Each step goes through this helper so that the checks at the end cover the whole run. The
    // count is taken after schedule(), when the new captures are already included.
    auto run = [&](UptimeClock::time_point now) {
        const ThumbnailPacer::Plan plan = pacer.schedule(now, anyWindowListed);
        for (std::uint32_t id : plan.starts)
            starts[id].push_back(now);
        mostInFlight = std::max(mostInFlight, pacer.capturing() + pacer.waiting());
        return plan;
    };

    ThumbnailPacer::Plan plan = run(pacedAt(0ms));
    EXPECT_EQ(plan.starts, (std::vector<std::uint32_t>{1, 2})) << "the third waits";
    pacer.finished(1, thumbnailOf(1));
    ASSERT_TRUE(pacer.nextToSend());
    EXPECT_FALSE(pacer.nextToSend()) << "one image on its way at a time";
    // Window 2 is still being captured, but picture 1 has been taken by nextToSend() and no longer
    // counts as waiting. That frees a place for window 3 even before sent() is called.
    plan = run(pacedAt(10ms));
    EXPECT_EQ(plan.starts, (std::vector<std::uint32_t>{3})) << "starts once one was handed on";
    pacer.sent();
    // A failed capture also gives its place back, and it leaves no picture to send.
    pacer.finished(2, std::nullopt); // failed
    pacer.finished(3, thumbnailOf(3));
    ASSERT_TRUE(pacer.nextToSend());
    pacer.sent();

    // 0.4 s after window 1's capture started it is due again, but too recent.
    pacer.changed({1, 2});
    // Both places are free here, so only the one-second rule holds windows 1 and 2 back.
    plan = run(pacedAt(400ms));
    EXPECT_TRUE(plan.starts.empty());
    ASSERT_TRUE(plan.wakeAt);
    EXPECT_EQ(*plan.wakeAt, pacedAt(1s)) << "the earliest allowed time of the two";
    EXPECT_FALSE(run(pacedAt(500ms)).wakeAt) << "one pending wake-up is shared";
    // Reports that the shared wake-up has fired, before the pacer is asked again at that instant.
    pacer.woke();
    plan = run(pacedAt(1s));
    // A gap of exactly one second is enough.
    EXPECT_EQ(plan.starts, (std::vector<std::uint32_t>{1, 2}));

    for (const auto& [id, times] : starts)
        for (std::size_t index = 1; index < times.size(); ++index)
            EXPECT_GE(times[index] - times[index - 1], 1s) << "window " << id;
    EXPECT_LE(mostInFlight, 2u);
}

TEST(ThumbnailPacer, APictureOfAWindowNoLongerShownIsNotSent) {
    ThumbnailPacer pacer;
    pacer.show({1, 2}, 480);
    ASSERT_EQ(pacer.schedule(pacedAt(0ms), anyWindowListed).starts.size(), 2u);
    // Window 1 leaves the view while its capture is running, so its picture is discarded on
    // arrival and does not join the waiting ones.
    pacer.show({2}, 480);
    pacer.finished(1, thumbnailOf(1));
    EXPECT_EQ(pacer.waiting(), 0u);
    pacer.finished(2, thumbnailOf(2));
    pacer.show({3}, 480); // a waiting picture of a window no longer shown is dropped
    EXPECT_FALSE(pacer.nextToSend());
}

TEST(ThumbnailPacer, WindowsThatLeftTheListAreForgotten) {
    ThumbnailPacer pacer;
    pacer.show({1, 2, 3}, 480);
    pacer.keepOnly([](std::uint32_t id) { return id != 2; });
    EXPECT_EQ(pacer.shown(), (std::vector<std::uint32_t>{1, 3}));
    // Windows 1 and 3 are both due, but the predicate lists only 3. Window 1 is not started and
    // does not stay due either, which is why due() is empty afterwards.
    EXPECT_EQ(pacer.schedule(pacedAt(0ms), [](std::uint32_t id) { return id == 3; }).starts,
              (std::vector<std::uint32_t>{3}));
    EXPECT_TRUE(pacer.due().empty());
    // The capture of window 3 has not finished at this point, so the zero below shows that reset()
    // drops running captures too.
    pacer.reset();
    EXPECT_TRUE(pacer.shown().empty());
    EXPECT_EQ(pacer.capturing(), 0u);
}

} // namespace
} // namespace skarvo
