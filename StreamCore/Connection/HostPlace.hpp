// HostPlace.hpp
//
// Where the user was in a host's window overview: the filter they had set and the window they
// last opened there. When the phone comes back to that host it brings the place up to date with
// the host's fresh overview, so that it never points at an app or a window that has gone.
#pragma once

#include "StreamCore/Overview/OverviewFilter.hpp"
#include "StreamCore/Overview/OverviewList.hpp"
#include "StreamCore/Overview/OverviewWindow.hpp"

#include <optional>

namespace skarvo {

struct HostPlace {
    OverviewFilter filter;
    std::optional<OverviewWindow> lastWindow;

    // The place against `list`: the query stays; the app filter is dropped when none of the
    // list's windows belongs to that app; the last window becomes the list's current copy of the
    // window with the same id, or absent when the list no longer has it.
    HostPlace restored(const OverviewList& list) const;

    bool operator==(const HostPlace&) const = default;
};

} // namespace skarvo
