// WindowControlArgumentsTests.cpp
//
// The command line of the window commands and fits: what each takes, --window before either,
// and the errors that name what was wrong.
#include "tools/skarvo-phone/PhoneArguments.hpp"

#include "phone/UsageError.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace window_control_arguments_test {
namespace {

// Feeds lists of words to PhoneArguments::parse and compares what comes back, in two tables run
// row by row. The first table holds lists that parse, each with the command, window command, fit
// and window ID expected in the result. The second holds lists that must be refused; those go
// through usageErrorOf, which checks the kind of the error and hands back its text. The rows share
// no state, so they can be reordered or extended freely.
TEST(WindowControlArguments, CommandsAndFits) {
    struct Case {
        std::vector<std::string> arguments;
        PhoneArguments::Command command;
        std::optional<WindowCommand> windowCommand;
        std::optional<WindowFitRequest> fit;
        std::optional<std::uint32_t> window;
    };
    const Case cases[] = {
        {{"command", "close"}, PhoneArguments::Command::WindowCommand, WindowCommand::close, std::nullopt, std::nullopt},
        {{"command", "minimize", "--window", "7"}, PhoneArguments::Command::WindowCommand, WindowCommand::minimize, std::nullopt, 7u},
        {{"command", "fullscreen"}, PhoneArguments::Command::WindowCommand, WindowCommand::toggleFullScreen, std::nullopt, std::nullopt},
        {{"--window=9", "command", "quit"}, PhoneArguments::Command::WindowCommand, WindowCommand::quitApp, std::nullopt, 9u},
        {{"fit", "390", "844", "3", "phone"}, PhoneArguments::Command::Fit, std::nullopt,
         WindowFitRequest::fit({390, 844, 3, FitDevice::phone}), std::nullopt},
        {{"fit", "1024", "1366.5", "2", "pad", "--window", "12"}, PhoneArguments::Command::Fit, std::nullopt,
         WindowFitRequest::fit({1024, 1366.5, 2, FitDevice::pad}), 12u},
        {{"fit", "off"}, PhoneArguments::Command::Fit, std::nullopt, WindowFitRequest::off(), std::nullopt},
    };
    for (const Case& c : cases) {
        // The label joins the first and last word, such as "fit phone" for the five-word fit row.
        // front() and back() need a row with at least one word.
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        const PhoneArguments parsed = PhoneArguments::parse(c.arguments);
        EXPECT_EQ(parsed.command, c.command);
        // A window command row expects an empty fit and a fit row an empty window command, so a
        // parse that fills both fails here.
        EXPECT_EQ(parsed.windowControl.command, c.windowCommand);
        EXPECT_EQ(parsed.windowControl.fit, c.fit);
        EXPECT_EQ(parsed.windowControl.windowID, c.window);
    }
}

// A list that parses by mistake fails twice: usageErrorOf records it, and the empty text it
// returns does not contain the expected words.
TEST(WindowControlArguments, MistakesAreNamed) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // The capital in "Close" pins that command names are matched with their case. A scale of 0
    // fails the above-0 test, while 0.5 passes that one and is stopped by the range of the area
    // and scale.
    const Case cases[] = {
        {{"command"}, "command takes one argument (close, minimize, fullscreen or quit), got 0"},
        {{"command", "Close"}, "the window command is close, minimize, fullscreen or quit, got \"Close\""},
        {{"fit", "390", "844"}, "fit takes W H SCALE phone|pad, or off; got 2 arguments"},
        {{"fit", "390", "wide", "3", "phone"}, "the height must be a number above 0, got \"wide\""},
        {{"fit", "390", "844", "3", "watch"}, "the device is phone or pad, got \"watch\""},
        {{"fit", "390", "844", "0", "phone"}, "the pixel scale must be a number above 0"},
        {{"fit", "390", "844", "0.5", "phone"}, "the area must be 100 to 4000 points"},
        {{"fit", "50", "844", "3", "phone"}, "the area must be 100 to 4000 points each way with a pixel scale of 1 to 4"},
        {{"fit", "off", "--window", "x"}, "--window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // At most the first 40 characters of the expected text are looked for. The "watch" row has
        // 39 and is compared whole; in the "wide" row the cut falls just before the quoted value.
        EXPECT_NE(usageErrorOf(c.arguments).find(c.error.substr(0, 40)), std::string::npos) << usageErrorOf(c.arguments);
    }
}

} // namespace
} // namespace window_control_arguments_test
} // namespace skarvo
