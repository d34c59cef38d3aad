// WindowCommandOutcome.cpp
#include "StreamCore/Windows/WindowCommandOutcome.hpp"

namespace skarvo {
namespace {

// Maps command outcomes to raw strings and back, with a single table behind the lookups and the
// JSON functions. Entries must stay in the enum's declaration order.
constexpr std::array<std::string_view, 9> kWindowCommandOutcomeNames{"done",         "tabClosed",  "stillOpen",
                                                 "unsupported",  "notPermitted", "notVisible",
                                                 "windowGone",   "notStreaming", "busy"};

} // namespace

// A value cast from outside the enum makes at() throw std::out_of_range; inside the header's
// noexcept hash that would terminate the program.
std::string_view rawValue(WindowCommandOutcome outcome) { return kWindowCommandOutcomeNames.at(static_cast<std::size_t>(outcome)); }

std::optional<WindowCommandOutcome> windowCommandOutcomeFromRawValue(std::string_view raw) {
    return enumFromRawValue<WindowCommandOutcome>(kWindowCommandOutcomeNames, raw);
}

void toJson(JsonOut& out, WindowCommandOutcome outcome) { encodeRawString(out, outcome, kWindowCommandOutcomeNames); }

void fromJson(const JsonIn& in, WindowCommandOutcome& outcome) {
    outcome = decodeRawString<WindowCommandOutcome>(in, kWindowCommandOutcomeNames, "WindowCommandOutcome");
}

} // namespace skarvo
