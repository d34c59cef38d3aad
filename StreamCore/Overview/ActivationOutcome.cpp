// ActivationOutcome.cpp
#include "StreamCore/Overview/ActivationOutcome.hpp"

namespace skarvo {
namespace {

// Translates outcomes to and from raw strings through this one table, indexed by enumerator value,
// so its order must match the enum: notOnScreen is 2 and takes the third name.
constexpr std::array<std::string_view, 5> kActivationOutcomeNames{"frontmost", "onScreen", "notOnScreen", "windowGone", "reopened"};

} // namespace

// The checked at() throws for a value outside the table.
std::string_view rawValue(ActivationOutcome outcome) { return kActivationOutcomeNames.at(static_cast<std::size_t>(outcome)); }

std::optional<ActivationOutcome> activationOutcomeFromRawValue(std::string_view raw) {
    return enumFromRawValue<ActivationOutcome>(kActivationOutcomeNames, raw);
}

void toJson(JsonOut& out, ActivationOutcome outcome) { encodeRawString(out, outcome, kActivationOutcomeNames); }

void fromJson(const JsonIn& in, ActivationOutcome& outcome) {
    outcome = decodeRawString<ActivationOutcome>(in, kActivationOutcomeNames, "ActivationOutcome");
}

} // namespace skarvo
