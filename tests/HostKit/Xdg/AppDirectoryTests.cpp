// AppDirectoryTests.cpp
//
// The desktop-entry directory over temporary application folders: which entries are listed,
// which one of two with the same ID wins, the names, the cache that only walks again when a
// folder changed; and the process identity over a crafted /proc.
#include "HostKit/Xdg/GioThread.hpp"
#include "HostKit/Xdg/ProcAppIdentity.hpp"
#include "HostKit/Xdg/TestAppFiles.hpp"
#include "HostKit/Xdg/AppDirectory.hpp"
#include "HostKit/Xdg/IconSource.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>


namespace skarvo {
namespace {

namespace fs = std::filesystem;

using test::writeFile;
using test::writePNG;

// Puts extra ahead of exec, unlike test::desktopEntry, since most cases only add keys. Each line
// in extra carries its own newline. The default program is an absolute path, so an entry is
// launchable unless a case spoils it.
std::string entry(const std::string& name, const std::string& extra = "", const std::string& exec = "/bin/true") {
    return test::desktopEntry(name, exec, extra);
}

// Gives each test its own folder tree with a user and a system application folder. Tests write
// entries there first and then build a directory over settings().
class XdgAppDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process ID keeps test processes running side by side out of each other's trees.
        // Whatever an earlier run with the same ID left behind is removed before the folders are
        // made, because stray entries would change the exact lists and counts expected below.
        root = fs::path(::testing::TempDir()) / ("skarvo-xdg-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(user());
        fs::create_directories(system());
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path user() const { return root / "user" / "applications"; }
    fs::path system() const { return root / "system" / "applications"; }

    // Builds its paths from root, so it is only useful once SetUp has run.
    XdgAppDirectory::Settings settings() const {
        XdgAppDirectory::Settings settings;
        // The order is the precedence: an ID found under user() beats the same ID under system().
        // The middle folder is not created by SetUp, so each test also checks that an absent root
        // is passed over and the one after it is still read.
        settings.roots = {user(), root / "missing" / "applications", system()};
        // Two names, so that OnlyShowIn=Other;AlsoHere; has to be matched against more than the
        // first.
        settings.desktops = {"Here", "AlsoHere"};
        // Most preferred first. The first two carry a region and an encoding, yet have to find the
        // keys Name[en_GB] and Name[de]. Five languages are enough to run past the limit on other
        // names.
        settings.languages = {"en_GB.UTF-8", "de_DE.UTF-8", "fr", "es", "it"};
        settings.ownID = "org.skarvo.Skarvo";
        // The tests create their files as this user, so the ownership check passes unless a test
        // changes the owner.
        settings.user = ::getuid();
        return settings;
    }
    // For the tests that hand the directory on to ProcAppIdentity or XdgIconSource, which are
    // given a shared pointer. The others build theirs on the stack.
    std::shared_ptr<XdgAppDirectory> directoryOf(XdgAppDirectory::Settings settings) const {
        return std::make_shared<XdgAppDirectory>(std::move(settings), gio);
    }

    // Keeps the order in which the map yields its entries. The expected lists are written in ID
    // order, so these comparisons also rely on that order.
    std::vector<std::string> ids(XdgAppDirectory& directory) {
        std::vector<std::string> result;
        for (const auto& [id, app] : *directory.apps())
            result.push_back(id);
        return result;
    }

    fs::path root;
    // GoogleTest makes a new fixture object for each test, so a GioThread is shared by the
    // directories within one test but not between tests.
    std::shared_ptr<GioThread> gio = std::make_shared<GioThread>();
};

TEST_F(XdgAppDirectoryTest, ListsOnlyLaunchableEntriesShownOnThisDesktop) {
    // One file in the user's folder and whether the ID made from its name may appear.
    struct Case {
        const char* file;
        std::string text;
        bool listed;
    };
    // Each refused entry differs from a good one in a single respect: a key, a missing line, the
    // group header or the file name. TryExec is tried both as a path that does not exist and as a
    // bare name that has to be searched for on PATH.
    const Case cases[] = {
        {"plain.desktop", entry("Plain"), true},
        {"nodisplay.desktop", entry("x", "NoDisplay=true\n"), false},
        {"hidden.desktop", entry("x", "Hidden=true\n"), false},
        {"onlyhere.desktop", entry("x", "OnlyShowIn=Other;AlsoHere;\n"), true},
        {"onlyother.desktop", entry("x", "OnlyShowIn=Other;\n"), false},
        {"nothere.desktop", entry("x", "NotShowIn=Here;\n"), false},
        {"tryexec.desktop", entry("x", "TryExec=/nonexistent/program\n"), false},
        {"tryexecpath.desktop", entry("x", "TryExec=true\n"), true},
        {"link.desktop", "[Desktop Entry]\nType=Link\nName=x\nURL=https://example.com\n", false},
        {"noexec.desktop", "[Desktop Entry]\nType=Application\nName=x\n", false},
        {"badexec.desktop", entry("x", "", "\"unterminated"), false},
        {"noname.desktop", "[Desktop Entry]\nType=Application\nExec=/bin/true\n", false},
        {"nogroup.desktop", "Name=x\nExec=/bin/true\n", false},
        {"org.skarvo.Skarvo.desktop", entry("Host"), false},
        {"a;b.desktop", entry("x"), false},
        {"with space.desktop", entry("x"), false},
        {".dotted.desktop", entry("x"), false},
        {"notadesktop.txt", entry("x"), false},
    };
    for (const Case& c : cases)
        writeFile(user() / c.file, c.text);
    // A subfolder becomes part of the ID, joined with a dash: folder/inner.desktop is
    // "folder-inner". Only one level is read, so the entry in folder/deeper must not appear under
    // any form of its name.
    writeFile(user() / "folder" / "inner.desktop", entry("Inner"));
    writeFile(user() / "folder" / "deeper" / "deep.desktop", entry("Deep"));
    // The long ID is split between a folder and a file because a single file name of that length
    // would exceed the usual limit of 255 bytes. The two files differ by one byte: 200 + 1 + 55 =
    // 256 is refused and 200 + 1 + 54 = 255 is kept.
    writeFile(user() / std::string(200, 'f') / (std::string(55, 'x') + ".desktop"), entry("Longest"));
    writeFile(user() / std::string(200, 'f') / (std::string(54, 'y') + ".desktop"), entry("Long"));

    XdgAppDirectory directory(settings(), gio);
    const std::shared_ptr<const AppDirectory::Apps> apps = directory.apps();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Cuts at the last dot, so org.skarvo.Skarvo.desktop is looked up as "org.skarvo.Skarvo"
        // and notadesktop.txt as "notadesktop".
        const std::string id = std::string(c.file).substr(0, std::string(c.file).rfind('.'));
        EXPECT_EQ(apps->contains(id), c.listed);
    }
    EXPECT_TRUE(apps->contains("folder-inner"));
    EXPECT_FALSE(apps->contains("folder-deeper-deep"));
    EXPECT_FALSE(apps->contains("deep"));
    EXPECT_TRUE(apps->contains(std::string(200, 'f') + "-" + std::string(54, 'y')));  // 255 bytes
    EXPECT_FALSE(apps->contains(std::string(200, 'f') + "-" + std::string(55, 'x'))); // 256 bytes
    // Three of the cases (plain, onlyhere, tryexecpath) plus folder-inner and the 255-byte ID. The
    // total catches an entry listed under an ID that no line above asks for.
    EXPECT_EQ(apps->size(), 5u);
}

// An ID is settled by the first root that has a file for it, before asking whether that entry can
// be shown. Skipping unusable entries first would let the system's "gone" and "broken" back in.
TEST_F(XdgAppDirectoryTest, TheFirstEntryOfAnIDWinsAlsoWhenItHidesTheApp) {
    writeFile(user() / "dup.desktop", entry("User's"));
    writeFile(system() / "dup.desktop", entry("System's"));
    writeFile(user() / "gone.desktop", entry("x", "Hidden=true\n"));
    writeFile(system() / "gone.desktop", entry("System's gone"));
    writeFile(system() / "only.desktop", entry("Only"));
    // The user's entry hides the system's even when its program is not there, as the menus do.
    writeFile(user() / "broken.desktop", entry("User's broken", "", "/nonexistent/skarvo-missing-program"));
    writeFile(system() / "broken.desktop", entry("System's working"));
    XdgAppDirectory directory(settings(), gio);
    const std::shared_ptr<const AppDirectory::Apps> apps = directory.apps();
    ASSERT_TRUE(apps->contains("dup"));
    EXPECT_EQ(apps->at("dup").app.displayName, "User's");
    // Both sides must be in canonical form, since the temporary folder may itself be reached
    // through a symbolic link.
    EXPECT_EQ(apps->at("dup").location, fs::weakly_canonical(user() / "dup.desktop").string());
    EXPECT_FALSE(apps->contains("gone"));
    EXPECT_FALSE(apps->contains("broken"));
    EXPECT_TRUE(apps->contains("only"));
}

// The Exec line uses a bare program name with arguments and field codes, so the program has to be
// separated from them and then resolved.
TEST_F(XdgAppDirectoryTest, NamesTheAppInTheUsersLanguagesAndKeepsItsLaunchDetails) {
    writeFile(user() / "org.example.Editor.desktop",
              entry("Editor",
                    "Name[en_GB]=Editor (GB)\nName[de]=Bearbeiter\nName[fr]=Éditeur\nName[it]=Redattore\n"
                    "Icon=editor-icon\nStartupWMClass=EditorWindow\n",
                    "true --name %c %U"));
    XdgAppDirectory directory(settings(), gio);
    const DirectoryApp& app = directory.apps()->at("org.example.Editor");
    EXPECT_EQ(app.app.displayName, "Editor (GB)");
    // The plain name, the ID, then the translations of the next languages (at most four in
    // all: Italian is the fifth).
    EXPECT_EQ(app.app.otherNames, (std::vector<std::string>{"Editor", "org.example.Editor", "Bearbeiter", "Éditeur"}));
    EXPECT_FALSE(app.app.isRunning);
    EXPECT_EQ(fs::path(app.program).filename(), "true"); // found on PATH
    EXPECT_TRUE(fs::path(app.program).is_absolute());
    EXPECT_EQ(app.icon, "editor-icon");
    EXPECT_EQ(app.windowClass, "EditorWindow");
}

// The category has to match a whole item of the list with its exact case. "TerminalEmulators" and
// "terminalemulator" do not count, while a single item without the closing semicolon does.
TEST_F(XdgAppDirectoryTest, KnowsTerminalEmulatorsByTheirCategories) {
    struct Case {
        const char* id;
        const char* extra;
        bool isTerminal;
    };
    const Case cases[] = {
        {"term.Listed", "Categories=System;TerminalEmulator;\n", true},
        {"term.Only", "Categories=TerminalEmulator\n", true},
        {"term.Utility", "Categories=Utility;\n", false},
        {"term.None", "", false},
        {"term.Lowercase", "Categories=terminalemulator;\n", false},
        {"term.Longer", "Categories=TerminalEmulators;\n", false},
    };
    for (const Case& c : cases)
        writeFile(user() / (std::string(c.id) + ".desktop"), entry(c.id, c.extra));
    XdgAppDirectory directory(settings(), gio);
    const std::shared_ptr<const AppDirectory::Apps> apps = directory.apps();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(apps->contains(c.id));
        EXPECT_EQ(apps->at(c.id).isTerminal, c.isTerminal);
    }
}

// walks() counts the real passes over the folders, so each step checks both the listing and
// whether it came from the cache.
TEST_F(XdgAppDirectoryTest, WalksAgainOnlyWhenAFolderChanged) {
    writeFile(user() / "one.desktop", entry("One"));
    writeFile(user() / "sub" / "two.desktop", entry("Two"));
    XdgAppDirectory directory(settings(), gio);
    EXPECT_EQ(ids(directory), (std::vector<std::string>{"one", "sub-two"}));
    // Nothing changed since the call above, so the count below must still be 1 after two listings.
    EXPECT_EQ(ids(directory), (std::vector<std::string>{"one", "sub-two"}));
    EXPECT_EQ(directory.walks(), 1u);

    writeFile(system() / "three.desktop", entry("Three"));
    EXPECT_EQ(ids(directory), (std::vector<std::string>{"one", "sub-two", "three"}));
    EXPECT_EQ(directory.walks(), 2u);
    writeFile(user() / "sub" / "four.desktop", entry("Four")); // a subfolder's time counts too
    EXPECT_EQ(ids(directory), (std::vector<std::string>{"one", "sub-four", "sub-two", "three"}));
    EXPECT_EQ(directory.walks(), 3u);
    fs::create_directories(root / "missing" / "applications"); // a folder that appears
    ids(directory);
    EXPECT_EQ(directory.walks(), 4u);
    // The folder that appeared has been taken in by the previous call, so this one is answered
    // from the cache and the count stays at 4.
    ids(directory);
    EXPECT_EQ(directory.walks(), 4u);
}

TEST_F(XdgAppDirectoryTest, StopsAtAThousandApps) {
    // The check needs more files than the bound allows: if kMaxApps is raised above 1005, this
    // number has to grow with it. Counting from 10000 gives all names the same length.
    for (int index = 0; index < 1005; ++index)
        writeFile(system() / ("app" + std::to_string(10000 + index) + ".desktop"), entry("App"));
    XdgAppDirectory directory(settings(), gio);
    EXPECT_EQ(directory.apps()->size(), XdgAppDirectory::kMaxApps);
}

// Checks readEntryFile on single paths first and then the whole listing over the same folder, so
// that both agree on what may be read.
TEST_F(XdgAppDirectoryTest, ReadsOnlyRegularEntryFilesOfTheirOwnFolderUpToTheirCap) {
    const std::string text = entry("Read");
    writeFile(user() / "plain.desktop", text);
    writeFile(root / "elsewhere" / "outside.desktop", text);
    // Opening a pipe for reading normally waits for a writer, and there is none here. A reader
    // that opened it in the ordinary way would hang the test rather than fail it.
    ASSERT_EQ(::mkfifo((user() / "pipe.desktop").c_str(), 0600), 0);
    // A link to a neighbour in the same folder is followed. The next two lead out of the folder
    // and to the pipe, and both must be refused although the links themselves have acceptable
    // names.
    fs::create_symlink("plain.desktop", user() / "beside.desktop");
    fs::create_symlink(root / "elsewhere" / "outside.desktop", user() / "out.desktop");
    fs::create_symlink("pipe.desktop", user() / "to-pipe.desktop");
    fs::create_directories(user() / "folder.desktop");
    // Exactly kMaxEntryBytes long: the text, the 8 bytes of "Comment=" and the filler. The cap is
    // therefore inclusive. No room is left for a final newline, so the last line has to parse
    // without one.
    writeFile(user() / "cap.desktop", text + "Comment=" + std::string(XdgAppDirectory::kMaxEntryBytes - text.size() - 8, 'c'));
    writeFile(user() / "over.desktop", text + "Comment=" + std::string(XdgAppDirectory::kMaxEntryBytes, 'c') + "\n");
    struct Case {
        const char* file;
        bool read;
    };
    // absent.desktop is never written; a missing file gives an empty result like the refused ones.
    const Case cases[] = {
        {"plain.desktop", true},   {"beside.desktop", true}, {"cap.desktop", true},
        {"pipe.desktop", false},   {"to-pipe.desktop", false}, {"out.desktop", false},
        {"folder.desktop", false}, {"over.desktop", false},    {"absent.desktop", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::optional<std::string> read = XdgAppDirectory::readEntryFile(user() / c.file);
        EXPECT_EQ(read.has_value(), c.read);
        // cap.desktop is longer than text because of its comment line, so only its being read is
        // checked.
        if (read && std::string(c.file) != "cap.desktop") {
            EXPECT_EQ(*read, text);
        }
    }
    // The listing reads them the same way, and a pipe never holds it.
    XdgAppDirectory directory(settings(), gio);
    EXPECT_EQ(ids(directory), (std::vector<std::string>{"beside", "cap", "plain"}));
}

// A folder is recognised by what it is and not by the name that leads to it, so links neither
// cause endless walks nor list an app twice.
TEST_F(XdgAppDirectoryTest, WalksEachFolderOnceAndAtMostItsFirstSubfolders) {
    writeFile(user() / "top.desktop", entry("Top"));
    writeFile(user() / "sub" / "inner.desktop", entry("Inner"));
    // Three ways to meet a folder again: a link to itself, a second name for a sibling and a link
    // from another root. "zsame" sorts after "sub", which is why the entry is expected as
    // "sub-inner" and not "zsame-inner".
    fs::create_directory_symlink(".", user() / "loop");
    fs::create_directory_symlink("sub", user() / "zsame");
    fs::create_directory_symlink(user(), system() / "linked");
    writeFile(system() / "system.desktop", entry("System"));
    XdgAppDirectory directory(settings(), gio);
    EXPECT_EQ(ids(directory), (std::vector<std::string>{"sub-inner", "system", "top"}));

    // Folders made by the thousand: only the first of them are walked, the next folder's
    // entries are still read.
    for (std::size_t index = 0; index < XdgAppDirectory::kMaxSubfolders + 10; ++index) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04zu", index);
        writeFile(user() / name / "app.desktop", entry(name));
    }
    const std::shared_ptr<const AppDirectory::Apps> apps = directory.apps();
    std::size_t listed = 0;
    for (const auto& [id, app] : *apps)
        listed += id.starts_with('f') ? 1 : 0;
    // "sub" sorts after the f-folders and falls beyond the bound now.
    EXPECT_EQ(listed, XdgAppDirectory::kMaxSubfolders);
    EXPECT_TRUE(apps->contains("f0000-app"));
    EXPECT_TRUE(apps->contains("system"));
    EXPECT_TRUE(apps->contains("top"));
}

TEST_F(XdgAppDirectoryTest, CutsNamesAsWindowTitlesAreOnACharacterBoundary) {
    // 'é' is two bytes: 1024 bytes end between two characters only if the cut is careless.
    std::string accented;
    // 700 characters of two bytes make 1400, well past the limit of 1024.
    for (int index = 0; index < 700; ++index)
        accented += "é";
    writeFile(user() / "long.desktop", entry("a" + accented, "Name[de]=b" + accented + "\n"));
    XdgAppDirectory directory(settings(), gio);
    const DirectoryApp& app = directory.apps()->at("long");
    // The one-byte prefix makes the limit fall inside a character: 1 + 511 * 2 = 1023, and the
    // next character would need bytes 1024 and 1025. The result is therefore 1023 bytes long. The
    // German name is displayed because the entry has none for en_GB.
    EXPECT_EQ(app.app.displayName, "b" + accented.substr(0, 1022));
    ASSERT_FALSE(app.app.otherNames.empty());
    EXPECT_EQ(app.app.otherNames.front(), "a" + accented.substr(0, 1022));
}

// Each entry can be recognised by a different clue, and each made-up process offers only the clues
// its case is about. Without a match the ID is empty and the window class serves as the name.
TEST_F(XdgAppDirectoryTest, IdentifiesProcessesByLaunchFileWindowClassAndExecutable) {
    writeFile(user() / "launched.desktop", entry("Launched"));
    writeFile(user() / "classy.desktop", entry("Classy", "StartupWMClass=ClassyWindow\n"));
    writeFile(user() / "org.example.Named.desktop", entry("Named"));
    const fs::path program = root / "byexec" / "bin" / "byexec-program";
    writeFile(program, "#!/bin/sh\n");
    // The entry's program has to be executable, or byexec would not be listed and could not be
    // matched.
    fs::permissions(program, fs::perms::owner_all);
    writeFile(user() / "byexec.desktop", entry("By Exec", "", program.string() + " --flag"));
    auto directory = directoryOf(settings());
    const fs::path proc = root / "proc";
    // Writes what a process folder needs. The name in stat contains spaces and parentheses, so its
    // end is the last closing parenthesis and not the first. The value after the fixed numbers
    // lands in field 22, the start time, so pid 10 gets 1010 and every process a different one.
    const auto process = [&](int pid, const std::string& environ, const std::string& exe) {
        writeFile(proc / std::to_string(pid) / "stat", std::to_string(pid) + " (some (name)) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " +
                                                           std::to_string(1000 + pid) + " 0 0\n");
        writeFile(proc / std::to_string(pid) / "environ", environ);
        // The link may point at nothing, as for /usr/bin/unknown; only its target text is needed.
        // An empty exe leaves the link out.
        if (!exe.empty())
            fs::create_symlink(exe, proc / std::to_string(pid) / "exe");
    };
    const std::string launchedFile = (user() / "launched.desktop").string();
    // The variables in environ are separated by zero bytes, which would end an ordinary literal
    // early, so the lengths are given by hand. Here 30 is "A=1", a zero byte and the 26 bytes of
    // the variable with its equals sign. Changing a literal means recounting its length.
    process(10, std::string("A=1\0GIO_LAUNCHED_DESKTOP_FILE=", 30) + launchedFile +
                    std::string("\0GIO_LAUNCHED_DESKTOP_FILE_PID=10\0", 34), "");
    process(16, std::string("GIO_LAUNCHED_DESKTOP_FILE=", 26) + launchedFile + std::string("\0", 1), "");
    process(11, std::string("GIO_LAUNCHED_DESKTOP_FILE=", 26) + launchedFile + std::string("\0GIO_LAUNCHED_DESKTOP_FILE_PID=4\0", 33),
            "");
    // The entry for Classy runs /bin/true, so this path cannot identify it; only the window class
    // can.
    process(12, "", "/usr/lib/classy/classy");
    process(13, "", program.string());
    // Same file name as the entry's program but in another folder; the name alone is enough for a
    // match.
    process(14, "", "/elsewhere/byexec-program");
    process(15, "", "/usr/bin/unknown");
    ProcAppIdentity identity(directory, proc);
    struct Case {
        int pid;
        const char* windowClass;
        AppIdentity expected;
    };
    // Process 12 is asked about with different window classes, compared without regard to case,
    // and once with an app's ID in place of its StartupWMClass. Process 99 has no folder under
    // proc and falls back to its window class.
    const Case cases[] = {
        {10, "Whatever", {"launched", "Launched"}},
        {11, "Whatever", {"", "Whatever"}}, // inherited from the launched process 4
        {16, "Whatever", {"", "Whatever"}}, // without the launched process's pid
        {12, "ClassyWindow", {"classy", "Classy"}},
        {12, "classywindow", {"classy", "Classy"}},
        {12, "ORG.EXAMPLE.NAMED", {"org.example.Named", "Named"}},
        {13, "", {"byexec", "By Exec"}},
        {14, "", {"byexec", "By Exec"}},
        {15, "Unknown", {"", "Unknown"}},
        {99, "Gone", {"", "Gone"}},
    };
    // Because process 12 must give two different apps in both rounds, a remembered answer has to
    // depend on the window class as well as on the pid.
    for (int round = 0; round < 2; ++round) // the second round answers from memory
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.pid) + " " + c.windowClass);
            EXPECT_EQ(identity.identify(c.pid, c.windowClass), c.expected);
        }
}

// lookUp takes an icon name and returns a file, icon takes an app's ID and returns pixels, and
// load turns one file into pixels. The three are checked in that order.
TEST_F(XdgAppDirectoryTest, IconsComeFromTheClosestSizeFrom96UpThenSVGThenTheLargest) {
    const fs::path icons = root / "icons";
    const auto png = [](const fs::path& path, std::uint32_t side) { writePNG(path, side); };
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' height='10'/></svg>";
    for (std::uint32_t side : {32u, 64u, 128u, 256u})
        png(icons / "hicolor" / (std::to_string(side) + "x" + std::to_string(side)) / "apps" / "many.png", side);
    // 48 at scale 2 counts as 96 pixels, which just reaches the preferred size and so beats the
    // 256 one.
    png(icons / "hicolor" / "48x48@2" / "apps" / "scaled.png", 96);
    png(icons / "hicolor" / "256x256" / "apps" / "scaled.png", 256);
    png(icons / "hicolor" / "48x48" / "apps" / "small.png", 48);
    // The only PNG for this name is 48 pixels, below 96, so the drawing is preferred to it.
    writeFile(icons / "hicolor" / "scalable" / "apps" / "small.svg", svg);
    png(icons / "hicolor" / "32x32" / "apps" / "tiny.png", 32);
    png(icons / "hicolor" / "64x64" / "apps" / "tiny.png", 64);
    png(icons / "Chosen" / "16x16" / "apps" / "themed.png", 16);
    png(icons / "hicolor" / "128x128" / "apps" / "themed.png", 128);
    png(root / "pixmaps" / "pixmap.png", 20);
    writeFile(user() / "many.desktop", entry("Many", "Icon=many\n"));
    writeFile(user() / "absolute.desktop", entry("Absolute", "Icon=" + (root / "pixmaps" / "pixmap.png").string() + "\n"));
    writeFile(user() / "missing.desktop", entry("Missing", "Icon=nowhere\n"));
    writeFile(user() / "traversal.desktop", entry("Traversal", "Icon=../../pixmaps/pixmap\n"));
    auto directory = directoryOf(settings());
    // The icon roots, the themes in order of preference, and the folders for icons that belong to
    // no theme.
    XdgIconSource source(directory, XdgIconSource::Settings{{icons}, {"Chosen", "hicolor"}, {root / "pixmaps"}});
    struct Case {
        const char* name;
        std::optional<fs::path> file;
    };
    // "many" has 128 and 256 at or above 96 and takes the closer one. "tiny" has neither such a
    // size nor a drawing, so the larger of 32 and 64 is used. "themed" shows that the theme
    // outranks the size: 16 pixels from Chosen beat 128 from hicolor.
    const Case cases[] = {
        {"many", icons / "hicolor" / "128x128" / "apps" / "many.png"},
        {"many.png", icons / "hicolor" / "128x128" / "apps" / "many.png"},
        {"scaled", icons / "hicolor" / "48x48@2" / "apps" / "scaled.png"},
        {"small", icons / "hicolor" / "scalable" / "apps" / "small.svg"},
        {"tiny", icons / "hicolor" / "64x64" / "apps" / "tiny.png"},
        {"themed", icons / "Chosen" / "16x16" / "apps" / "themed.png"}, // the user's theme comes first
        {"pixmap", root / "pixmaps" / "pixmap.png"},
        {"nowhere", std::nullopt},
        {"../pixmaps/pixmap", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(source.lookUp(c.name), c.file);
    }
    const std::optional<IconPixels> many = source.icon("many");
    ASSERT_TRUE(many);
    EXPECT_EQ(many->width, 128);
    // Four bytes for each pixel with no padding between rows.
    EXPECT_EQ(many->rgba.size(), 128u * 128u * 4u);
    const std::optional<IconPixels> drawn = XdgIconSource::load(icons / "hicolor" / "scalable" / "apps" / "small.svg");
    ASSERT_TRUE(drawn);
    // The drawing states a size of 10 by 10 but is rendered at 96, so the result does not depend
    // on the size written in the file.
    EXPECT_EQ(drawn->width, 96);
    EXPECT_EQ(drawn->height, 96);
    EXPECT_EQ(drawn->rgba[3], 255); // the square covers the canvas
    // This entry's Icon is an absolute path, which is used directly and keeps the picture's own 20
    // pixels.
    EXPECT_EQ(source.icon("absolute")->width, 20);
    EXPECT_FALSE(source.icon("missing"));
    EXPECT_FALSE(source.icon("traversal"));
    EXPECT_FALSE(source.icon("not.listed"));
}

TEST_F(XdgAppDirectoryTest, ListsDBusActivatedAndTerminalAppsAndOnlyEntriesNoOneElseCanWrite) {
    writeFile(user() / "org.example.Activated.desktop",
              "[Desktop Entry]\nType=Application\nName=Activated\nDBusActivatable=true\n");
    writeFile(user() / "terminal.desktop", entry("In A Terminal", "Terminal=true\n"));
    // Written by someone else, or writable by everyone: a program could be slipped into the list.
    constexpr uid_t kOtherUser = 54321;
    // prepare changes the owner or permissions of the entry, or of its folder, after the entry has
    // been written.
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> prepare;
        bool listed;
    };
    // Each entry has a folder to itself, so a changed folder affects no other case. The folder
    // counts as much as the file, because whoever may write to it can replace the entry. Write
    // access for the group alone is accepted.
    const Case cases[] = {
        {"mine", [](const fs::path&) {}, true},
        {"others", [](const fs::path& file) { ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0); }, false},
        {"everyones", [](const fs::path& file) { fs::permissions(file, fs::perms::all); }, false},
        {"group", [](const fs::path& file) { fs::permissions(file, fs::perms::group_write, fs::perm_options::add); }, true},
        {"folder-open",
         [](const fs::path& file) { fs::permissions(file.parent_path(), fs::perms::all); }, false},
        {"folder-others",
         [](const fs::path& file) { ASSERT_EQ(::chown(file.parent_path().c_str(), kOtherUser, kOtherUser), 0); }, false},
    };
    for (const Case& c : cases) {
        const fs::path file = user() / c.name / "entry.desktop";
        writeFile(file, entry(c.name));
        c.prepare(file);
    }
    if (::getuid() != 0)
        GTEST_SKIP() << "handing a file to another user needs root";
    XdgAppDirectory directory(settings(), gio);
    const std::shared_ptr<const AppDirectory::Apps> apps = directory.apps();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is always entry.desktop, so the folder tells the cases apart: "mine" is listed
        // as "mine-entry".
        EXPECT_EQ(apps->contains(std::string(c.name) + "-entry"), c.listed);
    }
    ASSERT_TRUE(apps->contains("org.example.Activated"));
    // The entry has no Exec line, which is accepted here because it is activated over D-Bus;
    // callers have to expect an empty program.
    EXPECT_EQ(apps->at("org.example.Activated").program, "");
    ASSERT_TRUE(apps->contains("terminal"));
    EXPECT_EQ(fs::path(apps->at("terminal").program).filename(), "true");
}

} // namespace
} // namespace skarvo
