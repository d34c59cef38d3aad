// ClipboardReason.cpp
#include "StreamCore/Clipboard/ClipboardReason.hpp"

#include <array>

namespace skarvo {
namespace {

constexpr std::array<std::string_view, 5> kNames{"paste", "store", "copied", "changed", "requested"};

} // namespace

std::string_view rawValue(ClipboardReason reason) { return kNames.at(static_cast<std::size_t>(reason)); }

std::optional<ClipboardReason> clipboardReasonFromRawValue(std::string_view raw) {
    return enumFromRawValue<ClipboardReason>(kNames, raw);
}

void toJson(JsonOut& out, ClipboardReason reason) { encodeRawString(out, reason, kNames); }

void fromJson(const JsonIn& in, ClipboardReason& reason) {
    reason = decodeRawString<ClipboardReason>(in, kNames, "ClipboardReason");
}

} // namespace skarvo
