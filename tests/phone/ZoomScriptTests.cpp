// ZoomScriptTests.cpp
//
// The zoom script of `stream --sharpness`: its steps, what it refuses, and how the command
// line takes it.
#include "tools/skarvo-phone/PhoneArguments.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"
#include "phone/UsageError.hpp"
#include "tools/skarvo-phone/ZoomScript.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skarvo {
namespace {

using Touch = ZoomScript::Touch;
using Seconds = std::chrono::duration<double>;

// Checks the zoom script from its text form up to the command line that carries it. The first two
// tests call ZoomScript::parse directly: one compares the parsed steps with hand-written ones, the
// other walks a table of refused scripts and looks for the expected words in the thrown
// PhoneError. The last test goes through PhoneArguments::parse, to show that the option is tied to
// the stream command and that script errors come out of the command line as usage errors.
TEST(ZoomScript, ReadsStepsWithTheirTimesZoomsAndTouch) {
    const ZoomScript script = ZoomScript::parse("0:1,1:2.5:pinch,1.4:3,8:0.8");
    // A step without a third field is lifted, so "1.4:3" ends the pinch begun by "1:2.5:pinch".
    // The times are compared exactly, as doubles.
    const std::vector<ZoomScript::Step> expected = {
        {Seconds(0), 1, Touch::lifted},
        {Seconds(1), 2.5, Touch::pinching},
        {Seconds(1.4), 3, Touch::lifted},
        {Seconds(8), 0.8, Touch::lifted},
    };
    EXPECT_EQ(script.steps, expected);
    // The first step may start later than 0, and a single step is a whole script.
    EXPECT_EQ(ZoomScript::parse("2.5:4").steps, (std::vector<ZoomScript::Step>{{Seconds(2.5), 4, Touch::lifted}}));
}

TEST(ZoomScript, RefusesStepsItCannotPlayNamingTheStep) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    // The expected text is a part of the message, so short entries leave the rest of the wording
    // open. Limits are tried just outside: 86401 is one second more than a day's 86400, and 101 is
    // one above the largest zoom. Equal times, as in "1:2,1:3", are refused like falling ones.
    const Case cases[] = {
        {"empty", "", "the zoom script is empty"},
        {"no zoom", "1", "step \"1\" is not SECONDS:ZOOM"},
        {"empty step", "0:1,,2:3", "step \"\" is not SECONDS:ZOOM"},
        {"unknown flag", "1:2:press", "step \"1:2:press\" is not SECONDS:ZOOM"},
        {"too many fields", "1:2:pinch:pinch", "is not SECONDS:ZOOM"},
        {"negative time", "-1:2", "step \"-1:2\" needs a time from 0"},
        {"time not a number", "soon:2", "needs a time"},
        {"time beyond a day", "86401:2", "needs a time"},
        {"infinite time", "inf:2", "needs a time"},
        {"times not rising", "1:2,1:3", "step \"1:3\" is not later than the step before it"},
        {"times falling", "2:2,1:3", "step \"1:3\" is not later"},
        {"zero zoom", "0:0", "step \"0:0\" needs a zoom above 0 and at most 100"},
        {"zoom too large", "0:101", "needs a zoom"},
        {"zoom not a number", "0:nan", "needs a zoom"},
        {"trailing text", "0:2x", "needs a zoom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ZoomScript::parse(c.text);
            // Reached when the script parses. The failure does not end the test, so the remaining
            // rows still run.
            ADD_FAILURE() << "no error";
        } catch (const PhoneError& error) {
            EXPECT_EQ(error.kind(), PhoneError::Kind::Usage);
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
            // With a start position of 0, rfind can match at index 0 alone, which makes this a
            // test that the message begins with the option's name.
            EXPECT_EQ(std::string(error.what()).rfind("--sharpness: ", 0), 0u) << error.what();
        }
    }
}

TEST(ZoomScript, IsAStreamOptionThatLeavesTheScaleToTheSwitch) {
    const PhoneArguments arguments = PhoneArguments::parse({"stream", "7", "--sharpness", "0:1,2:3"});
    // An ASSERT, since the next line dereferences the optional and must not run when it is empty.
    ASSERT_TRUE(arguments.zoomScript);
    EXPECT_EQ(arguments.zoomScript->steps.size(), 2u);
    EXPECT_FALSE(PhoneArguments::parse({"stream", "7"}).zoomScript);

    // Both options are well formed here, so it is their combination that must be refused.
    EXPECT_NE(usageErrorOf({"stream", "7", "--sharpness", "0:1", "--scale", "native"}).find("--scale cannot go with --sharpness"),
              std::string::npos);
    EXPECT_NE(usageErrorOf({"listen", "--sharpness", "0:1"}).find("--sharpness is only for the stream command"),
              std::string::npos);
    EXPECT_NE(usageErrorOf({"stream", "7", "--sharpness", "0:0"}).find("needs a zoom"), std::string::npos);
}

} // namespace
} // namespace skarvo
