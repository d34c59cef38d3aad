// PictureRateTests.cpp
//
// The pictures' own rate from their stamps: steady rates, too few pictures, pauses, and stamps
// that do not rise.
#include "HostKit/Encoders/PictureRate.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

using namespace std::chrono_literals;

// Feeds PictureRate made-up stamps and checks the rate it reports, then that it hands back rising
// stamps. Each table row starts a fresh PictureRate at 100 s, adds its pictures with the row's
// intervals taken in turn, and allows 2 % around the expected rate. The two arguments of fps are
// the fallback for too few pictures (30) and the ceiling (60): 5 ms intervals are 200 a second,
// yet 60 is expected.
TEST(PictureRate, TheRateOfTheLatestPictures) {
    const struct {
        const char* name;
        std::vector<std::chrono::nanoseconds> intervals; // between pictures, repeated in turn
        int pictures;
        double fps;
    } cases[] = {
        {"10 a second", {100ms}, 40, 10.0},
        {"60 a second", {std::chrono::nanoseconds(1s) / 60}, 40, 60.0},
        {"too few to tell: as opened", {100ms}, 5, 30.0},
        {"a pause of 10 s among 30 a second", {std::chrono::nanoseconds(1s) / 30, std::chrono::nanoseconds(1s) / 30,
                                               std::chrono::nanoseconds(1s) / 30, 10s}, 40, 30.0},
        {"faster than the stream's rate: the stream's", {5ms}, 40, 60.0},
        {"slower than one a second: one", {900ms}, 40, 1.11},
    };
    for (const auto& c : cases) {
        PictureRate rate;
        std::chrono::nanoseconds at = 100s;
        for (int index = 0; index < c.pictures; ++index) {
            rate.add(at);
            at += c.intervals[static_cast<std::size_t>(index) % c.intervals.size()];
        }
        EXPECT_NEAR(rate.fps(30.0, 60.0), c.fps, 0.02 * c.fps) << c.name;
    }
}

// Each stamp is compared with the last one returned, not the last one passed in: after 5 s and 5 s
// + 1 ns, a stamp of 4 s gives 5 s + 2 ns.
TEST(PictureRate, StampsThatDoNotRiseAreKeptRising) {
    PictureRate rate;
    const std::chrono::nanoseconds first = rate.add(5s);
    EXPECT_EQ(first, 5s);
    EXPECT_EQ(rate.add(5s), 5s + 1ns);
    EXPECT_EQ(rate.add(4s), 5s + 2ns);
}

} // namespace
} // namespace skarvo
