// WindowFittingTests.cpp
//
// The session's fit state machine as sequences of events: which commands each gives, in which
// order (a restore always before the fit of a new window), and what it remembers in between.
#include "StreamCore/Windows/WindowFitting.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace skarvo {
namespace {

using Command = WindowFitting::Command;
using Commands = std::vector<Command>;

// The first two areas differ only in their third value, which is enough for the state machine to
// treat them as different wishes; the pad differs in every value.
const FitArea kPhone{390, 844, 3, FitDevice::phone};
const FitArea kPhoneSharper{390, 844, 2, FitDevice::phone};
const FitArea kPad{820, 1180, 2, FitDevice::pad};

// One event and the commands it must return at once. Keeping the call as a function lets a table
// row mix requests, stream events and fitter reports in any order.
struct Step {
    std::string what;
    std::function<Commands(WindowFitting&)> act;
    Commands expected;
};

Step fit(const FitArea& area, Commands expected) {
    // The area is captured by value, so the stored step does not depend on the argument's
    // lifetime.
    return {"fit request", [area](WindowFitting& f) { return f.request(WindowFitRequest::fit(area)); },
            std::move(expected)};
}
Step off(Commands expected) {
    return {"off request", [](WindowFitting& f) { return f.request(WindowFitRequest::off()); }, std::move(expected)};
}
Step started(std::uint32_t window, Commands expected) {
    return {std::string("stream started on ").append(std::to_string(window)),
            [window](WindowFitting& f) { return f.streamStarted(window); }, std::move(expected)};
}
Step followed(std::uint32_t window, Commands expected) {
    return {std::string("stream followed to ").append(std::to_string(window)),
            [window](WindowFitting& f) { return f.streamFollowed(window); }, std::move(expected)};
}
Step stopped(Commands expected) {
    return {"stream stopped", [](WindowFitting& f) { return f.streamStopped(); }, std::move(expected)};
}
Step ended(Commands expected) {
    return {"session ended", [](WindowFitting& f) { return f.sessionEnded(); }, std::move(expected)};
}
Step declined(std::uint32_t window) {
    return {std::string("declined ").append(std::to_string(window)),
            [window](WindowFitting& f) {
                // The fitter's report is only recorded and yields no commands of its own; the
                // empty list makes it fit the same step type. Its effect shows in the steps after
                // it.
                f.declined(window);
                return Commands{};
            },
            {}};
}
Step changedOnMac(std::uint32_t window) {
    return {std::string("changed on the Mac ").append(std::to_string(window)),
            [window](WindowFitting& f) {
                // Like a declined fit, this report only alters what later events produce.
                f.changedOnMac(window);
                return Commands{};
            },
            {}};
}

TEST(WindowFitting, TurnsSessionEventsIntoFitterCommands) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Each row starts from a fresh state, and an effect is often proved by a later step. After
    // following from 7 to 9, the stop restores 9, so the fit moved with the stream. Following
    // without a stream leaves no window behind, or the pad request after it would give a fit.
    // After a change on the Mac, off returns no restore, because the user's own frame must stay;
    // it does end the leaving alone, so the next request fits again. A declined window counts as
    // fitted, so its restore is still owed.
    const Case cases[] = {
        {"a repeated area fits once, another pixel scale fits again",
         {started(7, {}), fit(kPhone, {Command::fit(7, kPhone)}), fit(kPhone, {}),
          fit(kPhoneSharper, {Command::fit(7, kPhoneSharper)})}},
        {"a fit before any stream waits for the stream",
         {fit(kPhone, {}), started(7, {Command::fit(7, kPhone)})}},
        {"the same window started again is not fitted twice",
         {fit(kPhone, {}), started(7, {Command::fit(7, kPhone)}), started(7, {})}},
        {"another window restores the old one before fitting the new one",
         {started(7, {}), fit(kPhone, {Command::fit(7, kPhone)}),
          started(9, {Command::restore(7), Command::fit(9, kPhone)})}},
        {"another window without a wish restores only",
         {started(7, {}), fit(kPhone, {Command::fit(7, kPhone)}), off({Command::restore(7)}), started(9, {})}},
        {"following a tab hands the fit over without refitting",
         {started(7, {}), fit(kPhone, {Command::fit(7, kPhone)}), followed(9, {Command::move(7, 9)}),
          fit(kPhone, {}), stopped({Command::restore(9)})}},
        {"following to the same window does nothing",
         {started(7, {}), fit(kPhone, {Command::fit(7, kPhone)}), followed(7, {})}},
        {"following an unfitted window only changes the window",
         {started(7, {}), followed(9, {}), fit(kPhone, {Command::fit(9, kPhone)})}},
        {"following without a stream does nothing", {fit(kPhone, {}), followed(9, {}), fit(kPad, {})}},
        {"a window changed on the Mac is left alone until off",
         {started(7, {}), fit(kPhone, {Command::fit(7, kPhone)}), changedOnMac(7), fit(kPad, {}),
          off({}), fit(kPad, {Command::fit(7, kPad)})}},
        {"a change reported for another window is ignored",
         {started(7, {}), fit(kPhone, {Command::fit(7, kPhone)}), changedOnMac(9), off({Command::restore(7)})}},
        {"a declined area is not tried again, another one is",
         {started(7, {}), fit(kPhone, {Command::fit(7, kPhone)}), declined(7), fit(kPhone, {}),
          fit(kPad, {Command::fit(7, kPad)})}},
        {"a declined window is still restored at stream stop",
         {started(7, {}), fit(kPhone, {Command::fit(7, kPhone)}), declined(7), stopped({Command::restore(7)})}},
        {"stopping keeps the wish for the next stream",
         {started(7, {}), fit(kPhone, {Command::fit(7, kPhone)}), stopped({Command::restore(7)}), stopped({}),
          started(7, {Command::fit(7, kPhone)})}},
        {"stopping ends leaving alone",
         {started(7, {}), fit(kPhone, {Command::fit(7, kPhone)}), changedOnMac(7), stopped({}),
          started(7, {Command::fit(7, kPhone)})}},
        {"off without a fitted window restores nothing", {started(7, {}), off({})}},
        {"a session ending with nothing fitted gives nothing", {ended({}), started(7, {})}},
        {"a session ending restores and forgets the wish",
         {started(7, {}), fit(kPhone, {Command::fit(7, kPhone)}), ended({Command::restore(7)}), started(7, {})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFitting fitting;
        // The steps share one object and run in order, so an early failure can cause later ones in
        // the same row; the two traces name the row and the step.
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.what);
            EXPECT_EQ(step.act(fitting), step.expected);
        }
    }
}

TEST(WindowFitting, RemembersWhatAStreamStopForgets) {
    WindowFitting fitting;
    // The default state is the baseline that the end of the session has to return to.
    EXPECT_EQ(fitting, WindowFitting{});
    fitting.streamStarted(7);
    fitting.request(WindowFitRequest::fit(kPhone));
    // A change on the Mac drops the fitted area along with setting the flag: the window no longer
    // has the size the fit gave it, and nothing is left to restore.
    fitting.changedOnMac(7);
    EXPECT_TRUE(fitting.isLeftAlone);
    EXPECT_EQ(fitting.fittedArea, std::nullopt);

    // A stop clears what belongs to the window, but the wish belongs to the session and survives.
    fitting.streamStopped();
    EXPECT_EQ(fitting.window, std::nullopt);
    EXPECT_FALSE(fitting.isLeftAlone);
    EXPECT_EQ(fitting.wanted, kPhone);

    // The remaining wish applies to a different window too. The area is remembered as soon as the
    // fit command is handed out, before any report from the fitter.
    fitting.streamStarted(9);
    EXPECT_EQ(fitting.fittedArea, kPhone);
    // Unlike a stop, this clears the wish as well, so the whole state equals a new one.
    fitting.sessionEnded();
    EXPECT_EQ(fitting, WindowFitting{});
}

// The sequence tests compare command lists with ==, so equality has to see the kind, the window,
// the area and the order of a move's two windows; otherwise a wrong command could pass there.
TEST(WindowFittingCommand, ComparesByCaseAndPayload) {
    EXPECT_EQ(Command::restore(7).kind(), Command::Kind::restore);
    EXPECT_NE(Command::restore(7), Command::restore(9));
    EXPECT_NE(Command::move(7, 9), Command::move(9, 7));
    EXPECT_NE(Command::fit(7, kPhone), Command::fit(7, kPad));
    EXPECT_EQ(Command::fit(7, kPhone), Command::fit(7, kPhone));
}

} // namespace
} // namespace skarvo
