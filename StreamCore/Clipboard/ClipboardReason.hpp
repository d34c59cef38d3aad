// ClipboardReason.hpp
//
// Why a clipboard content crosses: the phone sends `paste` or `store`; the Host sends `copied`
// (after the phone's own copy or cut), `changed` (any other change, only when the user chose
// every copy) or `requested` (the phone asked).
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <optional>
#include <string_view>

namespace skarvo {

enum class ClipboardReason { paste, store, copied, changed, requested };

std::string_view rawValue(ClipboardReason reason);
std::optional<ClipboardReason> clipboardReasonFromRawValue(std::string_view raw);

void toJson(JsonOut& out, ClipboardReason reason);
void fromJson(const JsonIn& in, ClipboardReason& reason);

} // namespace skarvo
