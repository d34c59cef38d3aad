// WindowCommandTests.cpp
//
// Window commands and their results: raw strings, the JSON forms the phone reads, and which
// outcomes end the stream.
#include "StreamCore/Windows/WindowCommand.hpp"
#include "StreamCore/Windows/WindowCommandOutcome.hpp"
#include "StreamCore/Windows/WindowCommandResult.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace skarvo {
namespace {

using Category = DecodingError::Category;

TEST(WindowCommand, RawValuesAreExactlyTheCaseNames) {
    // The order must match that of kAllWindowCommands, because the loop compares the two by index.
    // A new command has to be added here at the same place.
    const std::vector<std::string_view> names{"close", "minimize", "toggleFullScreen", "quitApp"};
    // Fatal on purpose: with lists of different length, the loop would index past the end of the
    // shorter one.
    ASSERT_EQ(kAllWindowCommands.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(rawValue(kAllWindowCommands[i]), names[i]);
        EXPECT_EQ(windowCommandFromRawValue(names[i]), kAllWindowCommands[i]);
        EXPECT_EQ(encodeJsonText(kAllWindowCommands[i]), testing::jsonString(names[i]));
    }
    // Matching is exact: another case, a trailing space, a shortened name and an empty text are
    // refused, each with an empty optional and not an exception.
    for (const char* unknown : {"Close", "fullScreen", "", "close ", "quit"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(windowCommandFromRawValue(unknown), std::nullopt);
    }
    // The accepted outcomes are likewise exact, so the near misses closed and Done are refused
    // while tabClosed is known.
    EXPECT_EQ(windowCommandOutcomeFromRawValue("closed"), std::nullopt);
    EXPECT_EQ(windowCommandOutcomeFromRawValue("Done"), std::nullopt);
    EXPECT_EQ(windowCommandOutcomeFromRawValue("tabClosed"), WindowCommandOutcome::tabClosed);

    // Hashing follows the raw string, so every case lands in its own bucket key.
    std::unordered_set<WindowCommandOutcome> outcomes(kAllWindowCommandOutcomes.begin(), kAllWindowCommandOutcomes.end());
    // A value listed twice in kAllWindowCommandOutcomes would fold into one here, so nine also
    // shows that the list has no duplicates. The number must grow with each new outcome.
    EXPECT_EQ(outcomes.size(), 9u);
}

// Runs through all 36 pairs of four commands and nine outcomes. No pair is refused as senseless;
// the result only carries the two values.
TEST(WindowCommandResult, EveryCommandAndOutcomeRoundTrips) {
    for (WindowCommand command : kAllWindowCommands) {
        for (WindowCommandOutcome outcome : kAllWindowCommandOutcomes) {
            const WindowCommandResult result{command, outcome};
            const std::string text = encodeJsonText(result);
            SCOPED_TRACE(text);
            // Both sides are parsed before the comparison, so the test fixes the member names and
            // values but not their order or the spacing.
            EXPECT_EQ(parseJson(text), parseJson("{\"command\":\"" + std::string(rawValue(command)) +
                                                 "\",\"outcome\":\"" + std::string(rawValue(outcome)) + "\"}"));
            EXPECT_EQ(decodeJsonText<WindowCommandResult>(text), result);
        }
    }
}

TEST(WindowCommandResult, DecodesInAnyOrderWithUnknownMembersAndFailsWithPaths) {
    EXPECT_EQ(decodeJsonText<WindowCommandResult>(R"({"outcome":"busy","extra":[1],"command":"quitApp"})"),
              (WindowCommandResult{WindowCommand::quitApp, WindowCommandOutcome::busy}));

    struct Case {
        const char* name;
        const char* text;
        Category category;
        // Names the member at fault; it is empty when the document itself has the wrong type.
        const char* path;
    };
    // The categories keep four failures apart: a missing member is KeyNotFound, a null one
    // ValueNotFound, one of another JSON type TypeMismatch, and a string outside the known names
    // DataCorrupted.
    const Case cases[] = {
        {"no outcome", R"({"command":"close"})", Category::KeyNotFound, "outcome"},
        {"no command", R"({"outcome":"done"})", Category::KeyNotFound, "command"},
        {"unknown outcome", R"({"command":"close","outcome":"closed"})", Category::DataCorrupted, "outcome"},
        {"unknown command", R"({"command":"Close","outcome":"done"})", Category::DataCorrupted, "command"},
        {"outcome not a string", R"({"command":"close","outcome":1})", Category::TypeMismatch, "outcome"},
        {"null command", R"({"command":null,"outcome":"done"})", Category::ValueNotFound, "command"},
        {"not an object", R"(["close","done"])", Category::TypeMismatch, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::expectDecodingFailure<WindowCommandResult>(c.text, {c.category, c.path});
    }
}

TEST(WindowCommandResult, OnlyGoneWindowsAndEffectiveNonToggleCommandsEndTheStream) {
    for (WindowCommand command : kAllWindowCommands) {
        for (WindowCommandOutcome outcome : kAllWindowCommandOutcomes) {
            // The rule is written out a second time so that every pair is checked, including
            // outcomes added to the list later. Of the 36 pairs, 7 end the stream: windowGone for
            // all four commands, and done for the three that are not the toggle.
            const bool expected = outcome == WindowCommandOutcome::windowGone ||
                                  (outcome == WindowCommandOutcome::done && command != WindowCommand::toggleFullScreen);
            SCOPED_TRACE(std::string(rawValue(command)) + "/" + std::string(rawValue(outcome)));
            EXPECT_EQ((WindowCommandResult{command, outcome}.endsStream()), expected);
        }
    }
    // The cases the phone relies on, spelled out.
    EXPECT_FALSE((WindowCommandResult{WindowCommand::toggleFullScreen, WindowCommandOutcome::done}.endsStream()));
    // tabClosed is an outcome of its own because done would end the stream here: the close took
    // effect, but the window is not reported gone.
    EXPECT_FALSE((WindowCommandResult{WindowCommand::close, WindowCommandOutcome::tabClosed}.endsStream()));
    EXPECT_TRUE((WindowCommandResult{WindowCommand::quitApp, WindowCommandOutcome::done}.endsStream()));
    EXPECT_TRUE((WindowCommandResult{WindowCommand::minimize, WindowCommandOutcome::windowGone}.endsStream()));
}

} // namespace
} // namespace skarvo
