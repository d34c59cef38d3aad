// ClipboardResult.hpp
//
// The Host's answer to a clipboard transfer or request. Clipboard failures are outcomes the
// phone shows, not errors.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace skarvo {

struct ClipboardResult {
    enum class Outcome {
        stored,      // written to the pasteboard, not pasted
        pasted,      // written, and the paste shortcut went to the streamed window
        disabled,    // sharing is off, or the phone is no longer paired
        invalid,     // a header or its chunks broke the rules
        empty,       // the pasteboard holds nothing
        unsupported, // nothing shareable there (files, for instance)
        tooLarge,    // something shareable, but nothing of it survives the caps and checks
        concealed,   // the content is marked and was withheld
        busy,        // a pasteboard read or an outgoing transfer is already under way
    };

    // The transfer this is about; absent for answers to a request or to a Host-side event.
    std::optional<std::uint32_t> transferID;
    Outcome outcome = Outcome::invalid;

    bool operator==(const ClipboardResult&) const = default;
};

std::string_view rawValue(ClipboardResult::Outcome outcome);
std::optional<ClipboardResult::Outcome> clipboardOutcomeFromRawValue(std::string_view raw);

void toJson(JsonOut& out, ClipboardResult::Outcome outcome);
void fromJson(const JsonIn& in, ClipboardResult::Outcome& outcome);
void toJson(JsonOut& out, const ClipboardResult& result);
void fromJson(const JsonIn& in, ClipboardResult& result);

} // namespace skarvo
