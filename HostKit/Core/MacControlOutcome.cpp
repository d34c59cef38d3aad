// MacControlOutcome.cpp
#include "HostKit/Core/MacControlOutcome.hpp"

namespace skarvo {

// Gives each outcome its enumerator's name as text; a value outside the enumeration falls through
// the switch and gives an empty view.
std::string_view toString(MacControlOutcome outcome) {
    switch (outcome) {
    case MacControlOutcome::applied: return "applied";
    case MacControlOutcome::notAdjustable: return "notAdjustable";
    case MacControlOutcome::notPermitted: return "notPermitted";
    case MacControlOutcome::rateLimited: return "rateLimited";
    }
    return {};
}

} // namespace skarvo
