// Permission.hpp
//
// The two grants the host engine needs before it serves windows.
#pragma once

#include <set>
#include <string_view>

namespace skarvo {

enum class Permission { screenRecording, accessibility };

using Permissions = std::set<Permission>;

std::string_view toString(Permission permission);

} // namespace skarvo
