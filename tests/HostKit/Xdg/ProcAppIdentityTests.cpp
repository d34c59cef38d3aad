// ProcAppIdentityTests.cpp
//
// Processes that one interpreter runs, told apart by the script on their command lines, over a
// /proc tree of files and a fixed app directory.
#include "HostKit/Xdg/ProcAppIdentity.hpp"
#include "HostKit/Xdg/TestAppFiles.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace skarvo {
namespace {

namespace fs = std::filesystem;
using test::writeFile;

// A fake /proc tree of plain files and symlinks stands beside a fixed list of app entries, and
// ProcAppIdentity is asked which entry each process belongs to. The list, the process folders and
// the window class given to identify are the inputs. Since the exe link of every process leads to
// the same interpreter, the expected answers come from the class, then the script or module on the
// command line, then the executable. Folders and entries are in place before the first question.
struct FixedDirectory final : AppDirectory {
    std::shared_ptr<const Apps> listed = std::make_shared<Apps>();
    std::shared_ptr<const Apps> apps() override { return listed; }
};

DirectoryApp app(const std::string& id, const std::string& program, std::vector<std::string> arguments = {},
                 const std::string& windowClass = "") {
    DirectoryApp made;
    made.app.bundleID = id;
    made.app.displayName = "Name of " + id;
    made.program = program;
    made.arguments = std::move(arguments);
    made.windowClass = windowClass;
    return made;
}

TEST(ProcAppIdentity, TellsApartTheScriptsOneInterpreterRunsBeforeLookingAtTheExecutable) {
    const fs::path root = fs::path(::testing::TempDir()) / ("skarvo-identity-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path scripts = root / "scripts";
    // Process 16 runs elsewhere.py, which is not created here and belongs to no entry, so it has
    // to fall through to the executable.
    for (const char* name : {"one.py", "two.py", "tool.py", "classy.py"})
        writeFile(scripts / name, "print()\n");
    const std::string python = "/usr/bin/python3";
    auto directory = std::make_shared<FixedDirectory>();
    // "a.first" sorts first: before scripts counted, every python3 process was taken for it.
    directory->listed = std::make_shared<AppDirectory::Apps>(AppDirectory::Apps{
        {"a.first", app("a.first", python, {(scripts / "one.py").string()})},
        {"b.second", app("b.second", python, {"-u", (scripts / "two.py").string(), "--verbose"})},
        {"c.tool", app("c.tool", (scripts / "tool.py").string())}, // runs by its "#!" line
        {"d.module", app("d.module", python, {"-W", "ignore", "-m", "skarvo_module"})},
        {"e.classy", app("e.classy", python, {(scripts / "classy.py").string()}, "ClassyWindow")},
        {"f.plain", app("f.plain", python)},
    });
    const fs::path proc = root / "proc";
    const auto process = [&](int pid, std::vector<std::string> commandLine, const fs::path& cwd = "/") {
        const fs::path folder = proc / std::to_string(pid);
        // After the closing bracket come the fields from the third on, and the last number that
        // varies is field 22, the start time: 1010 for process 10, 1018 for process 18.
        writeFile(folder / "stat", std::to_string(pid) + " (python3) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " +
                                        std::to_string(1000 + pid) + " 0 0\n");
        writeFile(folder / "environ", "");
        std::string joined;
        // Each word ends in a NUL, as in a real cmdline file. Appending the literal "\0" would add
        // nothing, because it reads as an empty C string.
        for (const std::string& word : commandLine)
            joined += word + std::string(1, '\0');
        writeFile(folder / "cmdline", joined);
        // A symlink may point at a path that does not exist, so Python need not be installed. The
        // folder must exist by now, which the writes above see to.
        fs::create_symlink(python, folder / "exe");
        fs::create_symlink(cwd, folder / "cwd");
    };
    process(10, {"python3", (scripts / "one.py").string()});
    process(11, {"python3", (scripts / "two.py").string()});
    process(12, {"python3", "-u", "two.py", "--verbose"}, scripts); // relative to its folder
    process(13, {"/usr/bin/python3", (scripts / "tool.py").string(), "--flag"});
    process(14, {"python3", "-m", "skarvo_module"});
    // The same command line as process 10, so the window class alone accounts for the different
    // answer.
    process(15, {"python3", (scripts / "one.py").string()});
    process(16, {"python3", (scripts / "elsewhere.py").string()});
    process(17, {"python3", "-c", "print()"});
    process(18, {"python3"});

    ProcAppIdentity identity(directory, proc);
    struct Case {
        int pid;
        const char* windowClass;
        const char* expected; // the bundle ID, "" for none
    };
    const Case cases[] = {
        {10, "Tk", "a.first"},
        {11, "Tk", "b.second"},
        {12, "", "b.second"},
        {13, "", "c.tool"},
        {14, "Tk", "d.module"},
        {15, "ClassyWindow", "e.classy"}, // the window's class first
        // No script an entry has: the executable, as before (the first entry of that program).
        {16, "", "a.first"},
        {17, "", "a.first"},
        {18, "", "a.first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pid));
        EXPECT_EQ(identity.identify(c.pid, c.windowClass).bundleID, c.expected);
    }
    fs::remove_all(root);
}

} // namespace
} // namespace skarvo
