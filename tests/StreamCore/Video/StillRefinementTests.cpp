// StillRefinementTests.cpp
#include "StreamCore/Video/StillRefinement.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// next() gives the wait before another refresh and refreshed() records that it was made, so the
// calls alternate.
TEST(StillRefinement, TheFirstRefreshWaitsATenthThenOneFrameInterval) {
    StillRefinement refinement;
    EXPECT_EQ(refinement.next(30.0, 60), nanoseconds(milliseconds(100)));
    refinement.refreshed();
    // Integer division: 1'000'000'000 / 60 is 16'666'666 ns, and the comparison is exact.
    EXPECT_EQ(refinement.next(31.0, 60), nanoseconds(1'000'000'000 / 60));
    refinement.refreshed();
    EXPECT_EQ(refinement.next(std::nullopt, 60), nanoseconds(milliseconds(100))) << "no PSNR: retry after a tenth";
    EXPECT_EQ(refinement.next(32.0, 0), nanoseconds(1'000'000'000)) << "a rate of 0 counts as 1";
}

TEST(StillRefinement, StopsWhenGoodEnoughOrNoLongerImproving) {
    struct Case {
        const char* name;
        std::vector<double> results; // PSNRs fed in turn
        std::size_t stopsAt;         // the index whose answer is nothing, or results.size() when none
    };
    // The first 30.0 sets the mark to beat; indexes 1 to 30 are then 30 results without a gain, so
    // the stop comes at index 30.
    std::vector<double> flat(31, 30.0);
    std::vector<double> gains{30.0, 30.5, 31.0}; // exactly 0.5 dB each: gains
    const Case cases[] = {
        {"45.0 exactly is good enough", {40.0, 45.0}, 1},
        {"a 0.5 dB step is a gain", gains, gains.size()},
        {"the 30th result without gain", flat, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StillRefinement refinement;
        // Keeps this value when no result stops the run, which matches a stopsAt of
        // results.size().
        std::size_t stopped = c.results.size();
        for (std::size_t index = 0; index < c.results.size(); ++index) {
            if (!refinement.next(c.results[index], 60)) {
                stopped = index;
                break;
            }
            refinement.refreshed();
        }
        EXPECT_EQ(stopped, c.stopsAt);
    }
}

TEST(StillRefinement, OneStillPictureGetsAtMost120Refreshes) {
    StillRefinement refinement;
    // The bound of 500 ends the loop if the cap should fail. After 120 refreshes psnr has reached
    // 30.0, far below 45, so the refresh count has to end the run.
    int refreshes = 0;
    double psnr = 0.0;
    // A gain of 0.5 dB every other result: never 30 without gain in a row, never good enough.
    while (refinement.next(psnr, 60) && refreshes < 500) {
        refinement.refreshed();
        ++refreshes;
        if (refreshes % 2 == 0)
            psnr += 0.5;
    }
    EXPECT_EQ(refreshes, StillRefinement::kMaxRefreshes);
    // restart() must clear the refresh count, or next() would go on answering nothing.
    refinement.restart();
    EXPECT_TRUE(refinement.next(10.0, 60)) << "a new picture starts over";
}

} // namespace
} // namespace skarvo
