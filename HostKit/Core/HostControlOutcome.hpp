// HostControlOutcome.hpp
//
// How one volume, mute or media-key request of the phone was handled.
#pragma once

#include <string_view>

namespace skarvo {

enum class HostControlOutcome { applied, notAdjustable, notPermitted, rateLimited };

std::string_view toString(HostControlOutcome outcome);

} // namespace skarvo
