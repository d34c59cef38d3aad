// OverviewApp.hpp
//
// One app of the phone's overview: the windows of one app identifier (OverviewWindow::appID)
// counted together, named after the first of them.
#pragma once

#include <cstdint>
#include <string>

namespace skarvo {

struct OverviewApp {
    std::string id;       // the app's identifier: its bundle identifier, else its name
    std::string name;     // the app name of its first window
    std::string bundleID; // the bundle identifier of its first window
    std::int64_t windowCount = 0;

    bool operator==(const OverviewApp&) const = default;
};

} // namespace skarvo
