// HostControlOutcome.cpp
#include "HostKit/Core/HostControlOutcome.hpp"

namespace skarvo {

// Gives each outcome its enumerator's name as text; a value outside the enumeration falls through
// the switch and gives an empty view.
std::string_view toString(HostControlOutcome outcome) {
    switch (outcome) {
    case HostControlOutcome::applied: return "applied";
    case HostControlOutcome::notAdjustable: return "notAdjustable";
    case HostControlOutcome::notPermitted: return "notPermitted";
    case HostControlOutcome::rateLimited: return "rateLimited";
    }
    return {};
}

} // namespace skarvo
