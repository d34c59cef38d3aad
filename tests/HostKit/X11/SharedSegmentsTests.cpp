// SharedSegmentsTests.cpp
//
// The kept segments that thumbnails read into: which request a kept segment serves, how many are
// kept and how large, and that every segment let go of is detached (and so, being marked for
// removal, gone). Real System V segments, no display.
#include "HostKit/X11/SharedSegments.hpp"

#include <gtest/gtest.h>

#include <sys/shm.h>

#include <optional>
#include <vector>

namespace skarvo {
namespace {

X11SharedSegments::Segment makeSegment(std::size_t bytes) {
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    EXPECT_GE(id, 0);
    void* address = shmat(id, nullptr, 0);
    EXPECT_NE(address, reinterpret_cast<void*>(-1));
    shmctl(id, IPC_RMID, nullptr); // as a capture does: gone once detached
    return {id, static_cast<char*>(address), bytes};
}

// Still attached in this process (a detached segment marked for removal no longer exists).
bool attached(const X11SharedSegments::Segment& segment) {
    shmid_ds status{};
    return shmctl(segment.id, IPC_STAT, &status) == 0 && status.shm_nattch > 0;
}

TEST(X11SharedSegments, AKeptSegmentServesRequestsFromHalfItsSizeToItsSize) {
    struct Case {
        std::size_t asked;
        bool served;
    };
    for (const Case& c : {Case{100'000, true}, Case{50'000, true}, Case{49'999, false}, Case{100'001, false}}) {
        SCOPED_TRACE(c.asked);
        X11SharedSegments segments;
        const X11SharedSegments::Segment given = makeSegment(100'000);
        segments.give(given);
        const std::optional<X11SharedSegments::Segment> taken = segments.take(c.asked);
        EXPECT_EQ(taken.has_value(), c.served);
        if (taken) {
            EXPECT_EQ(taken->id, given.id);
            EXPECT_EQ(taken->address, given.address);
            segments.give(*taken);
        }
        EXPECT_TRUE(attached(given)) << "kept, or still held by the one who took it";
    }
}

TEST(X11SharedSegments, OnlyTheLatestFewAndNoneTooLargeAreKept) {
    X11SharedSegments segments(2, 1 << 20);
    // Sizes far enough apart that no segment serves another's size.
    const X11SharedSegments::Segment oldest = makeSegment(4096), middle = makeSegment(16384), newest = makeSegment(65536);
    const X11SharedSegments::Segment huge = makeSegment((1 << 20) + 4096);
    for (const auto& segment : {oldest, middle, newest, huge})
        segments.give(segment);
    EXPECT_FALSE(attached(oldest)) << "the oldest goes when a third is given back";
    EXPECT_FALSE(attached(huge)) << "one larger than the limit is not kept";
    EXPECT_TRUE(attached(middle));
    EXPECT_TRUE(attached(newest));
    EXPECT_FALSE(segments.take(4096)) << "the oldest was let go";
    EXPECT_FALSE(segments.take((1 << 20) + 4096));
    const std::optional<X11SharedSegments::Segment> taken = segments.take(65536);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->id, newest.id);
    segments.give(*taken);
}

TEST(X11SharedSegments, TheKeptSegmentsGoWithTheirKeeper) {
    const X11SharedSegments::Segment segment = makeSegment(4096);
    {
        X11SharedSegments segments;
        segments.give(segment);
        EXPECT_TRUE(attached(segment));
    }
    EXPECT_FALSE(attached(segment));
}

} // namespace
} // namespace skarvo
