// AppDirectory.hpp
//
// The apps installed on this computer as the desktop lists them, keyed by the app's identifier
// (on Linux its desktop-file ID): what each is called, how it is started and how it is drawn.
// Blocks on the file system; called from the task pool only, from several threads at once.
// Answers are immutable snapshots: a later change of the installed apps makes a new one.
#pragma once

#include "StreamCore/Overview/LaunchableApp.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace skarvo {

struct DirectoryApp {
    LaunchableApp app;                  // isRunning is always false here
    std::string location;    // the file describing the app
    std::string program;     // the program it starts, a full path; empty when started another way
    std::string icon;        // an icon name or an absolute path; empty without one
    std::string windowClass; // the window class its windows carry; empty when unsaid
    bool isTerminal = false; // a terminal emulator, by the categories it gives itself
    std::vector<std::string> arguments; // what the Exec line gives the program, field codes left out

    bool operator==(const DirectoryApp&) const = default;
};

class AppDirectory {
public:
    using Apps = std::map<std::string, DirectoryApp, std::less<>>;

    virtual ~AppDirectory() = default;
    // Every listed app; at most 1000.
    virtual std::shared_ptr<const Apps> apps() = 0;
};

} // namespace skarvo
