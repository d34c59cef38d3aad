// DesktopEntryTests.cpp
//
// The desktop entry reader, the Exec line's arguments and the app list's order.
#include "StreamCore/Overview/AppOrder.hpp"
#include "StreamCore/Overview/DesktopEntry.hpp"
#include "StreamCore/Overview/ExecLine.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

TEST(DesktopEntry, ReadsTheMainGroupWithEscapesListsAndTranslations) {
    // Spaces around "=" are dropped, the first value of a repeated key wins, and lines that are no
    // valid key line are skipped without failing the whole text.
    const std::optional<DesktopEntry> entry = DesktopEntry::parse(
        "# a comment\n"
        "\n"
        "[Desktop Entry]\n"
        "Type = Application\n"
        "Name=Editor\n"
        "Name[de]=Bearbeiter\n"
        "Name[de_AT]=Editor aus Wien\n"
        "Name[sr@latin]=Uređivač\n"
        "Comment=two\\slines\\nhere\\\\\\q\n"
        "Categories=Utility;Text\\;Edit;;\n"
        "NoDisplay=True\n"
        "Hidden=true\n"
        "Name=Second value is ignored\n"
        "not a key line\n"
        "Bad Key=x\n"
        "[Desktop Action New]\n"
        "Name=New Window\n"
        "Exec=other\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->string("Type"), "Application");
    EXPECT_EQ(entry->string("Name"), "Editor");
    EXPECT_EQ(entry->string("Exec"), std::nullopt); // the action's group is not the app's
    EXPECT_EQ(entry->string("Comment"), "two lines\nhere\\\\q");
    // An escaped semicolon belongs to the item, and empty items, such as those from the trailing
    // ";;", are left out.
    EXPECT_EQ(entry->list("Categories"), (std::vector<std::string>{"Utility", "Text;Edit"}));
    EXPECT_FALSE(entry->flag("NoDisplay")); // only "true" is true
    EXPECT_TRUE(entry->flag("Hidden"));
    EXPECT_FALSE(entry->flag("Terminal"));
    EXPECT_EQ(entry->string("Bad Key"), std::nullopt);

    struct Case {
        const char* locale;
        const char* name;
    };
    // The first variant that has a translation wins. For sr_RS@latin the full form has none, so
    // the search goes on to sr@latin; fr_FR finds nothing and gets the plain "Name".
    const Case cases[] = {{"de_AT.UTF-8", "Editor aus Wien"}, {"de_DE.UTF-8", "Bearbeiter"}, {"de", "Bearbeiter"},
                          {"sr_RS@latin", "Uređivač"},         {"fr_FR", "Editor"},         {"C", "Editor"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(entry->localized("Name", DesktopEntry::localeVariants(c.locale)), c.name);
    }
}

TEST(DesktopEntry, RefusesTextWithoutTheMainGroupFirst) {
    EXPECT_FALSE(DesktopEntry::parse(""));
    EXPECT_FALSE(DesktopEntry::parse("Name=x\n"));
    EXPECT_FALSE(DesktopEntry::parse("[Other]\nName=x\n[Desktop Entry]\nName=y\n"));
    // Stray keys ahead of the first group are tolerated, whereas a different group in that place
    // makes the text unusable, even if the main group follows.
    EXPECT_TRUE(DesktopEntry::parse("Stray=before any group\n[Desktop Entry]\nName=y\n"));
}

TEST(DesktopEntry, LocaleVariantsGoFromTheMostSpecific) {
    // The encoding after the dot is discarded, but the modifier after "@" is kept and tried before
    // the form without it. "C" and "POSIX" yield no variants, so lookups with them use the
    // untranslated value.
    EXPECT_EQ(DesktopEntry::localeVariants("de_AT.UTF-8@euro"),
              (std::vector<std::string>{"de_AT@euro", "de_AT", "de@euro", "de"}));
    EXPECT_EQ(DesktopEntry::localeVariants("fr"), (std::vector<std::string>{"fr"}));
    EXPECT_TRUE(DesktopEntry::localeVariants("C.UTF-8").empty());
    EXPECT_TRUE(DesktopEntry::localeVariants("POSIX").empty());
}

TEST(ExecLine, SplitsQuotesAndExpandsOrDropsFieldCodes) {
    const ExecFields fields{"editor-icon", "Editor", "/usr/share/applications/editor.desktop"};
    using Args = std::vector<std::string>;
    struct Case {
        const char* line;
        std::optional<Args> arguments;
    };
    // A file code standing alone vanishes, but inside a word only the code goes, leaving
    // "--file=". In quotes, %U stays literal. No shell is involved: ";" and "$0" are ordinary
    // text. An open quote, an unknown code, a lone percent sign at the end or a missing program
    // name refuses the whole line.
    const Case cases[] = {
        {"editor", Args{"editor"}},
        {"  editor   --new-window  ", Args{"editor", "--new-window"}},
        {"editor %U", Args{"editor"}},
        {"editor %f %F %u %d %D %n %N %v %m", Args{"editor"}},
        {"editor --file=%f", Args{"editor", "--file="}},
        {"\"/opt/My Editor/bin/editor\" --title \"a \\\"quoted\\\" \\$HOME \\`x\\` \\\\ b\"",
         Args{"/opt/My Editor/bin/editor", "--title", "a \"quoted\" $HOME `x` \\ b"}},
        {"editor %i", Args{"editor", "--icon", "editor-icon"}},
        {"editor --name %c --from %k", Args{"editor", "--name", "Editor", "--from", "/usr/share/applications/editor.desktop"}},
        {"printf 100%%", Args{"printf", "100%"}},
        {"editor \"%U\"", Args{"editor", "%U"}},
        {"sh -c \"rm -rf ~; echo $0\"", Args{"sh", "-c", "rm -rf ~; echo $0"}},
        {"editor ; reboot", Args{"editor", ";", "reboot"}},
        {"editor \"unterminated", std::nullopt},
        {"editor %x", std::nullopt},
        {"editor 100%", std::nullopt},
        {"%U", std::nullopt},
        {"", std::nullopt},
        {"\"\" arg", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(execArguments(c.line, fields), c.arguments);
    }
    // %i normally expands to two arguments. Without an icon both must go, or "--icon" would be
    // left without its value.
    EXPECT_EQ(execArguments("editor %i", ExecFields{"", "Editor", "/x.desktop"}), (Args{"editor"}));
}

TEST(AppOrder, SortsByDisplayNameIgnoringCaseWithNumbersByValue) {
    std::vector<LaunchableApp> apps;
    // The input is shuffled so that each rule shows: 2 before 10 by value, accented names among
    // the unaccented ones, and "Zebra" ahead of "zebra" although it comes later here, which means
    // that names differing only in case do not just keep their input order.
    for (const char* name : {"App 10", "zebra", "App 2", "Émile", "app 3", "Zebra", "éclair", "Banana"})
        apps.push_back(LaunchableApp{std::string("id.") + name, name, {}, false});
    sortByDisplayName(apps);
    std::vector<std::string> names;
    for (const LaunchableApp& app : apps)
        names.push_back(app.displayName);
    EXPECT_EQ(names, (std::vector<std::string>{"App 2", "app 3", "App 10", "Banana", "éclair", "Émile", "Zebra", "zebra"}));
}

} // namespace
} // namespace skarvo
