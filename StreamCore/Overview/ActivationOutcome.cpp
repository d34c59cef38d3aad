// ActivationOutcome.cpp
#include "StreamCore/Overview/ActivationOutcome.hpp"

namespace skarvo {
namespace {

constexpr std::array<std::string_view, 5> kNames{"frontmost", "onScreen", "notOnScreen", "windowGone", "reopened"};

} // namespace

std::string_view rawValue(ActivationOutcome outcome) { return kNames.at(static_cast<std::size_t>(outcome)); }

std::optional<ActivationOutcome> activationOutcomeFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == raw)
            return static_cast<ActivationOutcome>(i);
    return std::nullopt;
}

void toJson(JsonOut& out, ActivationOutcome outcome) { encodeRawString(out, outcome, kNames); }

void fromJson(const JsonIn& in, ActivationOutcome& outcome) {
    outcome = decodeRawString<ActivationOutcome>(in, kNames, "ActivationOutcome");
}

} // namespace skarvo
