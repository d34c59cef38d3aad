// ProcAppIdentity.hpp
//
// The app a process belongs to, read from /proc and matched against the app directory, in this
// order:
// - GIO_LAUNCHED_DESKTOP_FILE in the process's environment (set by the host's launcher and by
//   desktop launchers), naming the entry it was started from; counted only when
//   GIO_LAUNCHED_DESKTOP_FILE_PID names this process: a program the app starts inherits both;
// - the window's class against the entries' StartupWMClass, then against their IDs (ignoring case);
// - the script the process runs (the first argument of its command line that is no option)
//   against the entries' scripts (the first such argument of their Exec lines) and programs:
//   every app an interpreter runs has the interpreter as its executable, and a script started
//   by its own name ("#!/usr/bin/python3") runs as "python3 /its/path";
// - the process's executable against the programs of the entries' Exec lines (the full path,
//   then the file name).
// None of these: no ID, and the window's class as the name.
//
// Results are kept per process (keyed by its start time, so a reused pid is not mistaken for
// the old one) until the directory's listing changes; a look-up without a window class answers
// what the process's windows were last identified as.
#pragma once

#include "HostKit/Platform/AppDirectory.hpp"
#include "HostKit/Platform/AppIdentity.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace skarvo {

class ProcAppIdentity final : public AppIdentityResolver {
public:
    explicit ProcAppIdentity(std::shared_ptr<AppDirectory> directory,
                             std::filesystem::path proc = "/proc");

    AppIdentity identify(std::int32_t pid, const std::string& windowClass) override;

private:
    struct Known {
        std::string startTime;
        std::string windowClass;
        std::shared_ptr<const AppDirectory::Apps> apps;
        AppIdentity identity;
    };

    // The first argument of a command line (after the program) that is no option: a path made
    // resolved, "-m module" for a module run by name; empty when there is none. A relative path
    // is made whole from `workingDir`, and left as it is without one.
    static std::string scriptOf(const std::vector<std::string>& arguments, const std::filesystem::path& workingDir);

    std::string startTime(std::int32_t pid) const;
    const DirectoryApp* find(std::int32_t pid, const std::string& windowClass, const AppDirectory::Apps& apps) const;

    std::shared_ptr<AppDirectory> directory_;
    const std::filesystem::path proc_;
    std::mutex lock_;
    std::map<std::int32_t, Known> known_;
};

} // namespace skarvo
