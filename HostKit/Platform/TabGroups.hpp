// TabGroups.hpp
//
// An application's windows as the window server lists them, the tab that took a streamed
// window's place, whether a window is minimised, and how many tabs a window shows. All block and
// are called off the session's strand.
#pragma once

#include "HostKit/Core/TabIdentification.hpp"
#include "StreamCore/Windows/PlaneRect.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace skarvo {

class TabGroups {
public:
    // One window of the window server's list.
    struct Listed {
        std::uint32_t id = 0;
        std::string title; // empty when the window has none
        PlaneRect frame;

        bool operator==(const Listed&) const = default;
    };

    virtual ~TabGroups() = default;
    // The application's windows in the normal layer, front to back, on screen or not.
    virtual std::vector<Listed> windows(std::int32_t pid) = 0;
    // The other window of the application that now stands where `windowID` stood, at `frame`;
    // `hasTabs` is what the caller believes: that the window showed a tab bar.
    virtual std::optional<std::pair<std::uint32_t, TabIdentification>>
    siblings(std::int32_t pid, std::uint32_t windowID, bool hasTabs, const PlaneRect& frame) = 0;
    virtual bool isMinimized(std::int32_t pid, const std::string& title, const PlaneRect& frame) = 0;
    // The number of tabs of the process's window that matches the title and frame (0 when it
    // has no tab bar), or none when no window matches or the windows cannot be read.
    virtual std::optional<std::int64_t> tabCount(std::int32_t pid, const std::string& title, const PlaneRect& frame) = 0;
};

} // namespace skarvo
