// TabIdentification.cpp
//
// The raw texts of the tab identifications.
#include "HostKit/Core/TabIdentification.hpp"

namespace skarvo {

std::string_view rawValue(TabIdentification identification) {
    switch (identification) {
    case TabIdentification::tabBar: return "tabBar";
    case TabIdentification::frame: return "frame";
    }
    // A value cast from outside the enumeration matches no case and gives an empty view.
    return {};
}

std::optional<TabIdentification> tabIdentificationFromRawValue(std::string_view raw) {
    // Searches through rawValue, so both directions share one set of texts; a case absent from
    // kAllTabIdentifications is not recognised.
    for (TabIdentification identification : kAllTabIdentifications)
        if (rawValue(identification) == raw)
            return identification;
    return std::nullopt;
}

} // namespace skarvo
