// FitRecordTests.cpp
//
// The stored records of fitted windows: their JSON form, and the rule that a list with one bad
// record reads as no list.
#include "StreamCore/Windows/FitRecord.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace skarvo {
namespace fit_record_test {
namespace {

// The members are the two process ids, then the original and the fitted rectangle. The host's
// start time is left unset, which the tests below count as unknown.
const FitRecord kRecord{812, 455, {100, 50, 1200, 800}, {498, 25, 404, 875}};

// The expected text pairs x and y, then width and height. Both sides are compared as JSON values,
// so key order does not matter and 100.0 equals 100.
TEST(FitRecord, WritesRectanglesAsOriginAndSizePairs) {
    const auto value = FitRecord::listValue({kRecord});
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, nlohmann::json::parse(R"([{"hostPID": 812, "appPID": 455,
        "original": [[100, 50], [1200, 800]], "fitted": [[498, 25], [404, 875]]}])"));
    // Reading back takes the optional value as it was written, so listValue and list can be
    // chained without unwrapping.
    EXPECT_EQ(FitRecord::list(value), std::vector<FitRecord>{kRecord});
}

TEST(FitRecord, TheHostsStartTimeIsWrittenWhenKnown) {
    FitRecord timed = kRecord;
    // Five billion is more than 32 bits can hold, so a start time squeezed into the type used for
    // the pids would come back changed.
    timed.hostStarted = 5'000'000'000;
    const auto value = FitRecord::listValue({timed, kRecord});
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)[0]["hostStarted"], 5'000'000'000u);
    EXPECT_FALSE((*value)[1].contains("hostStarted")) << "unknown: left out, as earlier versions wrote it";
    // Timed and untimed records may stand in one list, and an unset start time must come back
    // unset and not as zero.
    EXPECT_EQ(FitRecord::list(value), (std::vector<FitRecord>{timed, kRecord}));
}

// The result is no value at all and not an empty array. Reading no value gives an empty list
// again, so the two directions still agree.
TEST(FitRecord, AnEmptyListIsNoValue) { EXPECT_EQ(FitRecord::listValue({}), std::nullopt); }

// JSON has no way to write infinity. The good record ahead of the broken one does not help: the
// call throws for the list as a whole instead of writing part of it.
TEST(FitRecord, AFrameThatIsNotFiniteIsNotWritten) {
    FitRecord broken = kRecord;
    broken.fitted.width = std::numeric_limits<double>::infinity();
    EXPECT_THROW(FitRecord::listValue({kRecord, broken}), std::invalid_argument);
}

TEST(FitRecord, ReadsStoredListsAndDropsTheWholeListForOneBadRecord) {
    // Besides being valid, this record carries a fractional coordinate and an unknown key, so each
    // case built on it also needs both to be accepted.
    const std::string good = R"({"hostPID": 812, "appPID": 455, "original": [[100, 50], [1200, 800]],
                                 "fitted": [[498.5, 25], [404, 875]], "extra": true})";
    struct Case {
        std::string name;
        std::string json;
        std::size_t records;
    };
    // Most rejected lists put the good record first, so a count of 0 and not 1 shows that the
    // reader gives up what it had already read. 4294967296 is 2^32, one more than an unsigned
    // 32-bit number can hold. The last case marks the limit of the check: it looks at form, so -1
    // and 0 pass as pids.
    const Case cases[] = {
        {"one good record, other keys ignored", "[" + good + "]", 1},
        {"two good records", "[" + good + "," + good + "]", 2},
        {"not an array", "{}", 0},
        {"a record without appPID", "[" + good + R"(, {"hostPID": 1, "original": [[0,0],[1,1]], "fitted": [[0,0],[1,1]]}])", 0},
        {"a pid that is not an integer", "[" + good + R"(, {"hostPID": 1.5, "appPID": 2, "original": [[0,0],[1,1]], "fitted": [[0,0],[1,1]]}])", 0},
        {"a pid beyond 32 bits", R"([{"hostPID": 4294967296, "appPID": 2, "original": [[0,0],[1,1]], "fitted": [[0,0],[1,1]]}])", 0},
        {"a rectangle as an object", R"([{"hostPID": 1, "appPID": 2, "original": {"x": 0}, "fitted": [[0,0],[1,1]]}])", 0},
        {"a rectangle with a string", R"([{"hostPID": 1, "appPID": 2, "original": [[0,"0"],[1,1]], "fitted": [[0,0],[1,1]]}])", 0},
        {"a rectangle of three pairs", R"([{"hostPID": 1, "appPID": 2, "original": [[0,0],[1,1],[2,2]], "fitted": [[0,0],[1,1]]}])", 0},
        {"a record that is a number", "[" + good + ", 7]", 0},
        {"a start time", R"([{"hostPID": 1, "appPID": 2, "hostStarted": 99, "original": [[0,0],[1,1]], "fitted": [[0,0],[1,1]]}])", 1},
        {"a negative start time", R"([{"hostPID": 1, "appPID": 2, "hostStarted": -1, "original": [[0,0],[1,1]], "fitted": [[0,0],[1,1]]}])", 0},
        {"a start time as text", R"([{"hostPID": 1, "appPID": 2, "hostStarted": "99", "original": [[0,0],[1,1]], "fitted": [[0,0],[1,1]]}])", 0},
        {"a negative pid is a well-formed record", R"([{"hostPID": -1, "appPID": 0, "original": [[0,0],[1,1]], "fitted": [[0,0],[1,1]]}])", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The texts are valid JSON throughout, so parse does not throw and what is counted is the
        // decision of list alone.
        EXPECT_EQ(FitRecord::list(nlohmann::json::parse(c.json)).size(), c.records);
    }
    EXPECT_TRUE(FitRecord::list(std::nullopt).empty());
}

} // namespace
} // namespace fit_record_test
} // namespace skarvo
