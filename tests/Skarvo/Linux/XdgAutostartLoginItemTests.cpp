// XdgAutostartLoginItemTests.cpp
//
// The autostart entry in a temporary config folder: what enabling writes (checked by
// desktop-file-validate, also for executable paths that need quoting), disabling, the status
// read back, and the Exec quoting table.
#include "Skarvo/Linux/XdgAutostartLoginItem.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace skarvo {
namespace {

namespace fs = std::filesystem;

// Checks an XdgAutostartLoginItem against real files in a folder that is new for each test and
// deleted after it. Enabling writes the desktop entry, status() reads whatever lies at that path
// at the time of the call, and disabling removes it. The tests therefore alternate between
// changing the path, through the item or behind its back, and asking for the status. One test
// covers the Exec quoting function alone, and the last sets an environment variable for the
// process and has to put it back.
class XdgAutostart : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a
        // modifiable string; afterwards it holds the real folder.
        std::string pattern = (fs::temp_directory_path() / "skarvo-autostart-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    // A file that cannot be opened reads as an empty string, not as an error.
    std::string read(const fs::path& file) {
        std::ifstream input(file);
        std::stringstream text;
        text << input.rdbuf();
        return text.str();
    }
    // desktop-file-validate's exit status and output for `file`.
    std::pair<int, std::string> validate(const fs::path& file) {
        const fs::path output = root / "validate.txt";
        // The single quotes suffice because the awkward characters under test go into the entry's
        // text, not into its path. Errors are sent to the same file as normal output.
        const std::string command = "desktop-file-validate '" + file.string() + "' > '" + output.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        // system() returns a wait status, not an exit code. A run ended by a signal gives -1,
        // which no exit code equals.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(output)};
    }

    fs::path root;
};

TEST_F(XdgAutostart, EnablingWritesAValidEntryForAnyExecutablePath) {
    const std::vector<std::string> executables = {
        "/usr/bin/skarvo",
        "/opt/My Apps/skarvo",
        "/opt/100% sure/skarvo",
        "/opt/it's \"quoted\" $HOME `x` \\ dir/skarvo",
    };
    // All passes use the same entry path, so each one relies on the previous pass having removed
    // its entry.
    for (const std::string& executable : executables) {
        SCOPED_TRACE(executable);
        XdgAutostartLoginItem item(root / "autostart" / "org.skarvo.Skarvo.desktop", "Skarvo", executable);
        // On the first pass even the autostart folder is missing, so registerItem() has to create
        // it.
        EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
        item.registerItem();
        EXPECT_EQ(item.status(), LoginItemStatus::enabled);
        const auto [code, output] = validate(item.entry());
        EXPECT_EQ(code, 0) << output;
        // The validator can print warnings and still exit with 0, so the empty output is checked
        // as well.
        EXPECT_EQ(output, "");
        const std::string text = read(item.entry());
        EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
        EXPECT_NE(text.find("Terminal=false\n"), std::string::npos);
        // The mode has to be exactly 0644; the mask drops the bits outside the nine permission
        // bits before comparing.
        EXPECT_EQ(fs::status(item.entry()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        // Only the entry is left in the folder: no temporary file.
        EXPECT_EQ(std::distance(fs::directory_iterator(root / "autostart"), fs::directory_iterator()), 1);
        item.unregisterItem();
        EXPECT_FALSE(fs::exists(item.entry()));
        EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    }
}

TEST_F(XdgAutostart, ExecQuotingFollowsTheDesktopEntryRules) {
    // Two layers of escaping meet here. Quoting puts a backslash before a quote, dollar, backtick
    // or backslash, and the file's string format then doubles every backslash: a quote becomes \"
    // and then \\", a single backslash becomes four. A percent sign is doubled because it starts a
    // field code, and a newline becomes a backslash and an n.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/skarvo", R"("/usr/bin/skarvo")"},
        {"/opt/My Apps/skarvo", R"("/opt/My Apps/skarvo")"},
        {"/opt/100%/skarvo", R"("/opt/100%%/skarvo")"},
        {"/a\"b", R"("/a\\"b")"},
        {"/a$b`c", R"("/a\\$b\\`c")"},
        {"/a\\b", R"("/a\\\\b")"},
        {"/a\nb", R"("/a\nb")"},
    };
    for (const auto& [argument, expected] : cases)
        EXPECT_EQ(desktopExecArgument(argument), expected) << argument;
}

TEST_F(XdgAutostart, AHiddenEntryCountsAsNotRegistered) {
    const fs::path entry = root / "autostart" / "app.desktop";
    fs::create_directories(entry.parent_path());
    // Hidden counts only inside the [Desktop Entry] group, with or without spaces around the
    // equals sign. An empty file is still an entry that is there, so it reads as enabled.
    const std::vector<std::pair<std::string, LoginItemStatus>> cases = {
        {"[Desktop Entry]\nType=Application\nName=S\nExec=s\nHidden=true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nHidden = true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nHidden=false\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nName=S\n[Desktop Action x]\nHidden=true\n", LoginItemStatus::enabled},
        {"", LoginItemStatus::enabled},
        // Switched off the way the session's settings do it.
        {"[Desktop Entry]\nName=S\nX-GNOME-Autostart-enabled=false\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nName=S\nX-GNOME-Autostart-enabled=true\n", LoginItemStatus::enabled},
    };
    // One item serves all cases, which also shows that status() reads the file anew instead of
    // remembering an answer.
    XdgAutostartLoginItem item(entry, "S", "/usr/bin/s");
    for (const auto& [text, expected] : cases) {
        // The unnamed stream closes at the end of this statement, so the text is on file before
        // status() reads it.
        std::ofstream(entry) << text;
        EXPECT_EQ(item.status(), expected) << text;
    }
    // Enabling replaces a hidden entry.
    item.registerItem();
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
}

TEST_F(XdgAutostart, WhatIsNoEntryFileIsReadWithoutWaitingAndEnablingReplacesIt) {
    const fs::path entry = root / "autostart" / "app.desktop";
    fs::create_directories(entry.parent_path());
    struct Case {
        const char* name;
        std::function<void()> make;
        LoginItemStatus status;
    };
    // The huge file and the link's target both say Hidden=true and are still expected to be
    // enabled: neither an oversized file nor a link's target is read for that key.
    const Case cases[] = {
        // A pipe no one writes: opened as files are opened, it would wait for a writer for ever.
        {"pipe", [&] { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }, LoginItemStatus::notRegistered},
        // Too large to be read whole: there, as an entry the session cannot parse is.
        {"huge",
         [&] { std::ofstream(entry) << "[Desktop Entry]\nHidden=true\nComment=" << std::string(1 << 20, 'c') << "\n"; },
         LoginItemStatus::enabled},
        {"link-out",
         [&] {
             std::ofstream(root / "elsewhere.desktop") << "[Desktop Entry]\nHidden=true\n";
             fs::create_symlink(root / "elsewhere.desktop", entry);
         },
         LoginItemStatus::enabled},
    };
    XdgAutostartLoginItem item(entry, "S", "/usr/bin/s");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the regular file the previous pass left, since mkfifo and create_symlink fail on
        // an existing path. With nothing there it returns false and does not throw.
        fs::remove(entry);
        c.make();
        EXPECT_EQ(item.status(), c.status);
        item.registerItem();
        EXPECT_EQ(item.status(), LoginItemStatus::enabled);
        // symlink_status does not follow links, so this fails if the link was kept and only its
        // target rewritten.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry)));
    }
}

TEST_F(XdgAutostart, AWriteThatCannotHappenThrowsWithThePath) {
    const fs::path blocker = root / "autostart";
    // A regular file takes the folder's name, so no folder can be made there and no entry written
    // below it.
    std::ofstream(blocker) << "a file where the folder should be";
    XdgAutostartLoginItem item(blocker / "app.desktop", "S", "/usr/bin/s");
    try {
        item.registerItem();
        // Reached only if registerItem() did not throw; FAIL also leaves the test.
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find(blocker.string()), std::string::npos) << error.what();
    }
    // A path that runs through a regular file counts as no entry, not as an error.
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    item.unregisterItem(); // nothing there: nothing to do
}

TEST_F(XdgAutostart, TheDefaultPathFollowsXdgConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the pointer getenv returned. After that the
    // pointer serves only to tell whether the variable was set.
    const std::string previous = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    // EXPECT, unlike ASSERT, does not return on failure, so the variable is still put back below.
    EXPECT_EQ(XdgAutostartLoginItem::defaultPath("org.skarvo.Skarvo"), root / "autostart" / "org.skarvo.Skarvo.desktop");
    if (saved)
        ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace skarvo
