// AddressKind.cpp
#include "StreamCore/Network/AddressKind.hpp"

#include "StreamCore/Json/JsonCoding.hpp"

namespace skarvo {
namespace {
// Converts address kinds to and from their names through one table whose order must match the
// enumeration, since positions are cast straight to kinds.
constexpr std::array<std::string_view, 4> kAddressKindNames{"overlay", "global", "local", "manual"};
} // namespace

std::string_view rawValue(AddressKind kind) { return kAddressKindNames.at(static_cast<std::size_t>(kind)); }

// The match is exact and case-sensitive: "local" is found at position 2, while "Local" gives
// nothing.
std::optional<AddressKind> addressKindFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < kAddressKindNames.size(); ++i)
        if (kAddressKindNames[i] == text)
            return static_cast<AddressKind>(i);
    return std::nullopt;
}

void toJson(JsonOut& out, AddressKind value) { encodeRawString(out, value, kAddressKindNames); }
void fromJson(const JsonIn& in, AddressKind& value) { value = decodeRawString<AddressKind>(in, kAddressKindNames, "AddressKind"); }

} // namespace skarvo
