// AddressRaceTests.cpp
//
// The race's schedule, polled at each wake-up as a dialer would: the staggered starts, the
// per-address limit, the deadline, and attempts failing early.
#include "StreamCore/Connection/AddressRace.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace skarvo {
namespace {

using Seconds = AddressRace::Seconds;

// One line per poll: "t open [..] abandon [..] wake w" or "t ... over".
std::string line(double now, const AddressRace::Poll& poll) {
    std::ostringstream out;
    out << now << " open";
    for (int i : poll.open)
        out << ' ' << i;
    out << " abandon";
    for (int i : poll.abandon)
        out << ' ' << i;
    if (poll.isOver)
        out << " over";
    else
        out << " wake " << poll.wakeAt->count();
    return out.str();
}

// Polls at every wake-up until the race is over, no attempt ever answering.
std::vector<std::string> silentTimeline(int count) {
    AddressRace race = *AddressRace::make(count);
    std::vector<std::string> lines;
    double now = 0;
    for (;;) {
        const AddressRace::Poll poll = race.poll(Seconds{now});
        lines.push_back(line(now, poll));
        if (poll.isOver)
            return lines;
        now = poll.wakeAt->count();
    }
}

TEST(AddressRace, SixSilentCandidatesFollowTheStaggeredTimeline) {
    const std::vector<std::string> expected = {
        "0 open 0 abandon wake 0.25",      "0.25 open 1 abandon wake 0.5",  "0.5 open 2 abandon wake 0.75",
        "0.75 open 3 abandon wake 2.5",    "2.5 open 4 abandon 0 wake 2.75", "2.75 open 5 abandon 1 wake 3",
        "3 open abandon 2 wake 3.25",      "3.25 open abandon 3 wake 4",     "4 open abandon 4 5 over",
    };
    EXPECT_EQ(silentTimeline(6), expected);
}

TEST(AddressRace, OneSilentCandidateEndsAtItsOwnLimitNotAtTheDeadline) {
    EXPECT_EQ(silentTimeline(1), (std::vector<std::string>{"0 open 0 abandon wake 2.5", "2.5 open abandon 0 over"}));
}

TEST(AddressRace, AFailureOpensTheNextAtOnceOrWhenTheStaggerAllows) {
    // Nothing else running: the next opens in the same turn.
    AddressRace alone = *AddressRace::make(3);
    alone.poll(Seconds{0});
    alone.ended(0);
    EXPECT_EQ(line(0.1, alone.poll(Seconds{0.1})), "0.1 open 1 abandon wake 0.35");

    // Another running and a start 0.1 s ago: the next waits for 0.25 s after that start.
    AddressRace busy = *AddressRace::make(3);
    busy.poll(Seconds{0});
    busy.poll(Seconds{0.25});
    busy.ended(1);
    EXPECT_EQ(line(0.35, busy.poll(Seconds{0.35})), "0.35 open abandon wake 0.5");
    EXPECT_EQ(line(0.5, busy.poll(Seconds{0.5})), "0.5 open 2 abandon wake 2.5");

    // Every attempt ended before the deadline: over as soon as the last one has.
    busy.ended(0);
    busy.ended(2);
    EXPECT_EQ(line(0.6, busy.poll(Seconds{0.6})), "0.6 open abandon over");
}

TEST(AddressRace, TheLimitsHoldAtExactlyTheirTime) {
    AddressRace race = *AddressRace::make(2);
    race.poll(Seconds{0});
    EXPECT_EQ(line(2.5, race.poll(Seconds{2.5})), "2.5 open 1 abandon 0 wake 4");
    EXPECT_EQ(line(4, race.poll(Seconds{4})), "4 open abandon 1 over");
    EXPECT_FALSE(AddressRace::make(0));
    EXPECT_FALSE(AddressRace::make(-1));
}

TEST(AddressRace, NoMoreThanFourRunAtOnce) {
    AddressRace race = *AddressRace::make(8);
    for (double now : {0.0, 0.25, 0.5, 0.75})
        ASSERT_EQ(race.poll(Seconds{now}).open.size(), 1u);
    const AddressRace::Poll full = race.poll(Seconds{1.0});
    EXPECT_TRUE(full.open.empty());
    EXPECT_EQ(full.wakeAt, Seconds{2.5});
    race.ended(2);
    EXPECT_EQ(race.poll(Seconds{1.1}).open, std::vector<int>{4});
}

} // namespace
} // namespace skarvo
