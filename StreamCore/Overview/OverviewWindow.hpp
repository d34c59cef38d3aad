// OverviewWindow.hpp
//
// One window of the Host as the phone's window picker shows it. Frames are in points, in the
// global screen coordinates in which the system lists windows.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Overview/WindowPlacement.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skarvo {

struct OverviewWindow {
    std::uint32_t id = 0;      // the system's window number, also used to stream the window
    std::string title;         // empty when the window has none
    std::string appName;       // the owning app's name
    std::string bundleID;      // the owning app's identifier, possibly empty
    std::int64_t x = 0;        // the frame's smallest x
    std::int64_t y = 0;        // the frame's smallest y
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<std::uint32_t> displayID; // the display showing most of the window
    WindowPlacement placement = WindowPlacement::onScreen;
    std::optional<std::int64_t> stackOrder; // rank front to back among on-screen windows, 0 frontmost
    std::vector<std::string> tabTitles;     // the tabs' titles when the window shows a tab group

    // The app the window belongs to: its bundle identifier, or its app name when it has none.
    const std::string& appID() const { return bundleID.empty() ? appName : bundleID; }
    // The number of tabs the window shows: its tab titles, but at least 1.
    std::int64_t tabCount() const;
    // Whether every word of the typed search text occurs in the title, the app's name or a tab
    // title (ignoring case and diacritics). An empty query matches every window.
    bool matches(std::string_view query) const;

    // Every field; texts compare as canonically equivalent Unicode, so a title that only
    // changes its normalisation is not a change.
    bool operator==(const OverviewWindow& other) const;
};

void toJson(JsonOut& out, const OverviewWindow& window);
void fromJson(const JsonIn& in, OverviewWindow& window);

} // namespace skarvo
