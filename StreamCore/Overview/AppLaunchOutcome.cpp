// AppLaunchOutcome.cpp
#include "StreamCore/Overview/AppLaunchOutcome.hpp"

namespace skarvo {
namespace {

// Maps launch outcomes to raw strings and back through one table whose positions are the
// enumerator values, so a new outcome needs its name at the same position, as busy has at 4.
constexpr std::array<std::string_view, 5> kAppLaunchOutcomeNames{"opened", "noWindow", "notInCatalog", "failed", "busy"};

} // namespace

// A value past the table throws std::out_of_range.
std::string_view rawValue(AppLaunchOutcome outcome) { return kAppLaunchOutcomeNames.at(static_cast<std::size_t>(outcome)); }

std::optional<AppLaunchOutcome> appLaunchOutcomeFromRawValue(std::string_view raw) {
    return enumFromRawValue<AppLaunchOutcome>(kAppLaunchOutcomeNames, raw);
}

void toJson(JsonOut& out, AppLaunchOutcome outcome) { encodeRawString(out, outcome, kAppLaunchOutcomeNames); }

void fromJson(const JsonIn& in, AppLaunchOutcome& outcome) {
    outcome = decodeRawString<AppLaunchOutcome>(in, kAppLaunchOutcomeNames, "AppLaunchOutcome");
}

} // namespace skarvo
