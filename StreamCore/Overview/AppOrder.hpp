// AppOrder.hpp
//
// The order of the host's app list: by display name as a file manager sorts, ignoring case and
// comparing runs of digits by their value ("App 2" before "App 10"), with the bundle identifier
// breaking ties so the list is the same on every call.
#pragma once

#include "StreamCore/Overview/LaunchableApp.hpp"

#include <vector>

namespace skarvo {

void sortByDisplayName(std::vector<LaunchableApp>& apps);

} // namespace skarvo
