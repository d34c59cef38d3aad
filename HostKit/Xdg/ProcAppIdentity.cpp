// ProcAppIdentity.cpp
#include "HostKit/Xdg/ProcAppIdentity.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace skarvo {
namespace {

namespace fs = std::filesystem;

// A desktop has a few hundred processes with windows at most; past this, forget and start over.
constexpr std::size_t kMaxKnown = 4096;
constexpr std::string_view kLaunchedFile = "GIO_LAUNCHED_DESKTOP_FILE=";
constexpr std::string_view kLaunchedPID = "GIO_LAUNCHED_DESKTOP_FILE_PID=";

// A command line longer than this is cut; its script comes early.
constexpr std::size_t kMaxCommandLineBytes = 64 * 1024;

std::string procFileText(const fs::path& file, std::size_t maxBytes = SIZE_MAX) {
    std::ifstream stream(file, std::ios::binary);
    std::string text;
    char chunk[4096];
    while (text.size() < maxBytes && stream.read(chunk, sizeof chunk).gcount() > 0)
        text.append(chunk, static_cast<std::size_t>(stream.gcount()));
    if (text.size() > maxBytes)
        text.resize(maxBytes);
    return text;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

std::string resolvedPath(const fs::path& path) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(path, error);
    return (error ? path : resolved).string();
}

} // namespace

std::string ProcAppIdentity::scriptOf(const std::vector<std::string>& arguments, const fs::path& workingDir) {
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (argument == "-m")
            return at + 1 < arguments.size() ? "-m " + arguments[at + 1] : std::string();
        if (argument == "-c" || argument == "-")
            return {}; // a program given inline or on the input: nothing to tell it by
        if (argument == "-W" || argument == "-X") {
            ++at; // an option with its value in the next argument
            continue;
        }
        if (argument.empty() || argument.front() == '-')
            continue;
        const fs::path path(argument);
        if (path.is_absolute())
            return resolvedPath(path);
        // Without a folder to start from, a relative path is compared as it is written.
        return workingDir.empty() ? argument : resolvedPath(workingDir / path);
    }
    return {};
}

ProcAppIdentity::ProcAppIdentity(std::shared_ptr<AppDirectory> directory, fs::path proc)
    : directory_(std::move(directory)), proc_(std::move(proc)) {}

std::string ProcAppIdentity::startTime(std::int32_t pid) const {
    // Field 22 of stat; the command name (field 2) is in parentheses and may hold spaces.
    const std::string stat = procFileText(proc_ / std::to_string(pid) / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index)
        if (index == 22)
            return field;
    return {};
}

AppIdentity ProcAppIdentity::identify(std::int32_t pid, const std::string& windowClass) {
    std::shared_ptr<const AppDirectory::Apps> apps = directory_->apps();
    const std::string started = startTime(pid);
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A look-up without a window (reopening the app of a vanished window) takes what the
        // process's windows were last identified as.
        if (const auto found = known_.find(pid); found != known_.end() && !started.empty() &&
                                                  found->second.startTime == started && found->second.apps == apps &&
                                                  (found->second.windowClass == windowClass || windowClass.empty()))
            return found->second.identity;
    }
    AppIdentity identity{"", windowClass};
    if (const DirectoryApp* app = find(pid, windowClass, *apps))
        identity = AppIdentity{app->app.bundleID, app->app.displayName};
    if (started.empty())
        return identity; // the process is gone or unreadable: nothing to key a memory on
    std::lock_guard<std::mutex> guard(lock_);
    if (known_.size() >= kMaxKnown)
        known_.clear();
    known_.insert_or_assign(pid, Known{started, windowClass, std::move(apps), identity});
    return identity;
}

const DirectoryApp* ProcAppIdentity::find(std::int32_t pid, const std::string& windowClass,
                                          const AppDirectory::Apps& apps) const {
    const fs::path process = proc_ / std::to_string(pid);
    // The environment is NUL-separated; a process of another user cannot be read, which only
    // skips this step.
    std::optional<std::string> launchedFrom;
    std::optional<std::string> launchedPID;
    std::istringstream environ(procFileText(process / "environ"));
    for (std::string variable; std::getline(environ, variable, '\0');) {
        if (variable.starts_with(kLaunchedFile))
            launchedFrom = variable.substr(kLaunchedFile.size());
        else if (variable.starts_with(kLaunchedPID))
            launchedPID = variable.substr(kLaunchedPID.size());
    }
    // Only the process the launcher started carries its own pid; a program it starts in turn
    // inherits both variables and is not the app.
    if (launchedFrom && launchedPID && *launchedPID == std::to_string(pid)) {
        const std::string location = resolvedPath(*launchedFrom);
        for (const auto& [id, app] : apps)
            if (app.location == location)
                return &app;
    }
    if (!windowClass.empty()) {
        for (const auto& [id, app] : apps)
            if (app.windowClass == windowClass)
                return &app;
        for (const auto& [id, app] : apps)
            if (!app.windowClass.empty() && sameIgnoringCase(app.windowClass, windowClass))
                return &app;
        for (const auto& [id, app] : apps)
            if (sameIgnoringCase(id, windowClass))
                return &app;
    }
    std::vector<std::string> commandLine;
    std::istringstream words(procFileText(process / "cmdline", kMaxCommandLineBytes));
    for (std::string word; std::getline(words, word, '\0');)
        commandLine.push_back(std::move(word));
    std::error_code error;
    const fs::path workingDir = fs::read_symlink(process / "cwd", error);
    if (const std::string script =
            commandLine.size() > 1
                ? scriptOf({commandLine.begin() + 1, commandLine.end()}, error ? fs::path() : workingDir)
                : std::string();
        !script.empty()) {
        for (const auto& [id, app] : apps)
            if (scriptOf(app.arguments, {}) == script)
                return &app;
        for (const auto& [id, app] : apps)
            if (!app.program.empty() && resolvedPath(app.program) == script)
                return &app;
    }
    const fs::path executable = fs::read_symlink(process / "exe", error);
    if (error || executable.empty())
        return nullptr;
    for (const auto& [id, app] : apps)
        if (!app.program.empty() && resolvedPath(app.program) == executable.string())
            return &app;
    const fs::path name = executable.filename();
    for (const auto& [id, app] : apps)
        if (!app.program.empty() && fs::path(app.program).filename() == name)
            return &app;
    return nullptr;
}

} // namespace skarvo
