// ClipboardResult.cpp
#include "StreamCore/Clipboard/ClipboardResult.hpp"

#include <array>

namespace skarvo {
namespace {

// Turns clipboard outcomes and results into their JSON form and back. One name table serves both
// directions: rawValue and the encoder go from enumerator to string, clipboardOutcomeFromRawValue
// and the decoder from string to enumerator. The table is indexed by the enumerator's value, so
// its order must follow the declaration of Outcome: tooLarge is 6 and finds its name at index 6.
constexpr std::array<std::string_view, 9> kClipboardResultNames{"stored", "pasted",   "disabled",  "invalid", "empty",
                                                 "unsupported", "tooLarge", "concealed", "busy"};

} // namespace

// `at` throws std::out_of_range for a value cast from outside the enum instead of reading past the
// table.
std::string_view rawValue(ClipboardResult::Outcome outcome) { return kClipboardResultNames.at(static_cast<std::size_t>(outcome)); }

std::optional<ClipboardResult::Outcome> clipboardOutcomeFromRawValue(std::string_view raw) {
    return enumFromRawValue<ClipboardResult::Outcome>(kClipboardResultNames, raw);
}

void toJson(JsonOut& out, ClipboardResult::Outcome outcome) { encodeRawString(out, outcome, kClipboardResultNames); }

void fromJson(const JsonIn& in, ClipboardResult::Outcome& outcome) {
    outcome = decodeRawString<ClipboardResult::Outcome>(in, kClipboardResultNames, "Outcome");
}

void toJson(JsonOut& out, const ClipboardResult& result) {
    out.encodeIfPresent("transferID", result.transferID);
    out.encode("outcome", result.outcome);
}

void fromJson(const JsonIn& in, ClipboardResult& result) {
    result.transferID = in.decodeIfPresent<std::uint32_t>("transferID");
    result.outcome = in.decode<ClipboardResult::Outcome>("outcome");
}

} // namespace skarvo
