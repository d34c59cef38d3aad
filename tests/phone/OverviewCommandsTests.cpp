// OverviewCommandsTests.cpp
//
// The overview commands' command line, the sections they print and the icon file names the
// phone makes from identifiers the host chose.
#include "tools/skarvo-phone/AppCommands.hpp"
#include "tools/skarvo-phone/OverviewCommands.hpp"

#include "phone/UsageError.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

// Covers the path from command line to printed text for the commands that deal with the host's
// windows and apps, without a connection. Parsed options land in the overview part of
// PhoneArguments; the later tests build their own list, identifiers and launch outcomes and check
// the strings the phone derives from them. Errors are matched by fragment, but the printed list
// and the icon file name are compared exactly.
TEST(OverviewCommands, ReadTheirArgumentsAndOptions) {
    const PhoneArguments watching = PhoneArguments::parse({"overview", "--watch", "--wait", "3"});
    EXPECT_EQ(watching.command, PhoneArguments::Command::Overview);
    EXPECT_TRUE(watching.overview.watch);
    const PhoneArguments thumbs = PhoneArguments::parse({"thumbs", "--size", "200", "--dir", "/tmp/pictures"});
    EXPECT_EQ(thumbs.command, PhoneArguments::Command::Thumbs);
    EXPECT_EQ(thumbs.overview.maxPixelSize, 200);
    EXPECT_EQ(thumbs.overview.directory, std::filesystem::path("/tmp/pictures"));
    EXPECT_EQ(PhoneArguments::parse({"icons"}).command, PhoneArguments::Command::Icons);
    const PhoneArguments activate = PhoneArguments::parse({"activate", "4194311"});
    EXPECT_EQ(activate.command, PhoneArguments::Command::Activate);
    EXPECT_EQ(activate.overview.windowID, 4194311u);

    struct Case { std::vector<std::string> arguments; const char* says; };
    // --watch is refused with two different messages: thumbs is told that it is not one of its
    // options, while windows, which takes no overview options here, is told which command it
    // belongs to.
    for (const Case& c : {Case{{"thumbs", "--watch"}, "--watch is not an option of thumbs"},
                          Case{{"windows", "--watch"}, "--watch is only for the overview"},
                          Case{{"activate"}, "activate takes 1 argument"},
                          Case{{"activate", "window"}, "the window ID"},
                          Case{{"overview", "extra"}, "overview takes no arguments"}}) {
        SCOPED_TRACE(c.says);
        EXPECT_NE(usageErrorOf(c.arguments).find(c.says), std::string::npos) << usageErrorOf(c.arguments);
    }
}

TEST(OverviewCommands, DescribeTheSections) {
    OverviewList list;
    OverviewWindow front;
    front.id = 7;
    front.appName = "Editor";
    front.title = "main.cpp";
    front.stackOrder = 0;
    // A copy of front, so the app name is shared and only the fields set below differ.
    OverviewWindow away = front;
    away.id = 8;
    away.title = "notes.txt";
    away.placement = WindowPlacement::otherDesktop;
    // A window on another desktop has no place in the current stacking order, so the value is
    // absent; the 0 copied from front would mean a real position.
    away.stackOrder.reset();
    // The window from elsewhere is put first on purpose: the expected text starts with the current
    // desktop, so the sections decide the order of the output and not the list.
    list.windows = {away, front};
    EXPECT_EQ(OverviewCommands::describe(list),
              "current-desktop 7 onScreen Editor: main.cpp\nelsewhere 8 otherDesktop Editor: notes.txt\n");
}

TEST(OverviewCommands, IconFilesAreNamedOnlyAfterPlainIdentifiers) {
    EXPECT_EQ(OverviewCommands::iconFileName("org.example.Editor-2_b"), "org.example.Editor-2_b.png");
    // The host chooses these identifiers, and they become file names on the phone. Path
    // separators, a leading dot, a space, non-ASCII bytes (here an accented letter in UTF-8) and
    // the empty string therefore each give no name at all, instead of a cleaned-up one that might
    // collide with another app's.
    for (const char* unsafe : {"", "../../etc/passwd", ".hidden", "a/b", "with space", "caf\xC3\xA9"})
        EXPECT_FALSE(OverviewCommands::iconFileName(unsafe)) << unsafe;
}

// A launch that did not open the app ends the command with a sentence; one that opened does not,
// with or without a window.
TEST(AppCommands, ALaunchThatOpenedNothingIsRefusedInASentence) {
    // noWindow counts as success because the app did open. The first two refusals must carry the
    // identifier as well as the reason; the one for busy is matched only by its reason.
    const struct {
        AppLaunchOutcome outcome;
        const char* says; // empty: no refusal
    } cases[] = {
        {AppLaunchOutcome::opened, ""},
        {AppLaunchOutcome::noWindow, ""},
        {AppLaunchOutcome::notInCatalog, "the host has no app \"no.Such\" to launch (notInCatalog)"},
        {AppLaunchOutcome::failed, "the host could not open \"no.Such\" (failed)"},
        {AppLaunchOutcome::busy, "still launching another app"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> refusal = AppCommands::launchRefusal(AppLaunch{"no.Such", c.outcome});
        if (*c.says == '\0') {
            EXPECT_FALSE(refusal.has_value()) << rawValue(c.outcome);
        } else {
            // Guards the dereference below; a failure here ends the test, so later rows are not
            // run.
            ASSERT_TRUE(refusal.has_value()) << rawValue(c.outcome);
            EXPECT_NE(refusal->find(c.says), std::string::npos) << *refusal;
        }
    }
}

} // namespace
} // namespace skarvo
