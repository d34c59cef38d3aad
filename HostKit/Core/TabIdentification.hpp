// TabIdentification.hpp
//
// How a stream that followed a tab switch recognised the tab it moved to: by the titles of the
// window's tab bar, or as the only window with the streamed window's frame.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace skarvo {

enum class TabIdentification { tabBar, frame };

inline constexpr std::array<TabIdentification, 2> kAllTabIdentifications{TabIdentification::tabBar,
                                                                         TabIdentification::frame};

std::string_view rawValue(TabIdentification identification);
// Exactly "tabBar" or "frame" (case matters); anything else is nothing.
std::optional<TabIdentification> tabIdentificationFromRawValue(std::string_view raw);

} // namespace skarvo
