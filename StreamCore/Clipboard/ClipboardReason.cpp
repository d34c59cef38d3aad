// ClipboardReason.cpp
#include "StreamCore/Clipboard/ClipboardReason.hpp"

#include <array>

namespace skarvo {
namespace {

// Maps each ClipboardReason to its JSON string and back by position in this table, from paste at 0
// to requested at 4. A reason appended to the enum without a name here would make rawValue throw
// from at().
constexpr std::array<std::string_view, 5> kClipboardReasonNames{"paste", "store", "copied", "changed", "requested"};

} // namespace

std::string_view rawValue(ClipboardReason reason) { return kClipboardReasonNames.at(static_cast<std::size_t>(reason)); }

std::optional<ClipboardReason> clipboardReasonFromRawValue(std::string_view raw) {
    return enumFromRawValue<ClipboardReason>(kClipboardReasonNames, raw);
}

void toJson(JsonOut& out, ClipboardReason reason) { encodeRawString(out, reason, kClipboardReasonNames); }

void fromJson(const JsonIn& in, ClipboardReason& reason) {
    reason = decodeRawString<ClipboardReason>(in, kClipboardReasonNames, "ClipboardReason");
}

} // namespace skarvo
