// ReachabilitySummary.hpp
//
// The line that tells which addresses reach this computer from beyond the local network: only
// overlay and global ones count, at most three, in the engine's order.
#pragma once

#include "StreamCore/Network/ReachableAddress.hpp"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace skarvo {

std::optional<QString> reachabilitySummary(std::uint16_t port, const std::vector<ReachableAddress>& addresses);

} // namespace skarvo
