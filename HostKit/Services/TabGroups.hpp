// TabGroups.hpp
//
// Finds the tab that took a streamed window's place, and whether a window is minimised. Both
// block and are called off the session's strand.
#pragma once

#include "HostKit/Server/TabIdentification.hpp"
#include "StreamCore/Windows/PlaneRect.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace skarvo {

class TabGroups {
public:
    virtual ~TabGroups() = default;
    virtual std::optional<std::pair<std::uint32_t, TabIdentification>>
    siblings(std::int32_t pid, std::uint32_t windowID, bool hasTabs, const PlaneRect& frame) = 0;
    virtual bool isMinimized(std::int32_t pid, const std::string& title, const PlaneRect& frame) = 0;
};

} // namespace skarvo
