// OverviewFilter.hpp
//
// What the user narrows the phone's overview to: typed search text and, optionally, one app.
#pragma once

#include <optional>
#include <string>

namespace skarvo {

struct OverviewFilter {
    std::string query;                // empty for no search
    std::optional<std::string> appID; // the app's identifier (OverviewWindow::appID); absent for every app

    bool operator==(const OverviewFilter&) const = default;
};

} // namespace skarvo
