// AppLaunchOutcome.cpp
#include "StreamCore/Overview/AppLaunchOutcome.hpp"

namespace skarvo {
namespace {

constexpr std::array<std::string_view, 5> kNames{"opened", "noWindow", "notInCatalog", "failed", "busy"};

} // namespace

std::string_view rawValue(AppLaunchOutcome outcome) { return kNames.at(static_cast<std::size_t>(outcome)); }

std::optional<AppLaunchOutcome> appLaunchOutcomeFromRawValue(std::string_view raw) {
    return enumFromRawValue<AppLaunchOutcome>(kNames, raw);
}

void toJson(JsonOut& out, AppLaunchOutcome outcome) { encodeRawString(out, outcome, kNames); }

void fromJson(const JsonIn& in, AppLaunchOutcome& outcome) {
    outcome = decodeRawString<AppLaunchOutcome>(in, kNames, "AppLaunchOutcome");
}

} // namespace skarvo
