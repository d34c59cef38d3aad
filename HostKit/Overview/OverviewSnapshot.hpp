// OverviewSnapshot.hpp
//
// One picture of the desktop's windows for the phone's window picker: the list the phone gets
// and a capture handle for every eligible window, background tabs left out of the list included,
// which thumbnails and activations start from.
#pragma once

#include "HostKit/Platform/WindowHandle.hpp"
#include "StreamCore/Overview/OverviewList.hpp"

#include <cstdint>
#include <unordered_map>

namespace skarvo {

struct OverviewSnapshot {
    OverviewList list;
    std::unordered_map<std::uint32_t, WindowHandle> windows;

    bool operator==(const OverviewSnapshot&) const = default;
};

} // namespace skarvo
