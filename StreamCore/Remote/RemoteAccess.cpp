// RemoteAccess.cpp
#include "StreamCore/Remote/RemoteAccess.hpp"

#include "StreamCore/Json/JsonCoding.hpp"

namespace skarvo {
namespace {
// Gives each access state its text and reads it back, for JSON too, through one table; rawValue
// indexes it by the enumerator's number, so the order must match the enum: unsupported is 2, the
// third name.
constexpr std::array<std::string_view, 3> kRemoteAccessNames{"off", "on", "unsupported"};
} // namespace

std::string_view rawValue(RemoteAccess access) { return kRemoteAccessNames.at(static_cast<std::size_t>(access)); }

std::optional<RemoteAccess> remoteAccessFromRawValue(std::string_view raw) {
    return enumFromRawValue<RemoteAccess>(kRemoteAccessNames, raw);
}

void toJson(JsonOut& out, RemoteAccess value) { encodeRawString(out, value, kRemoteAccessNames); }
void fromJson(const JsonIn& in, RemoteAccess& value) {
    value = decodeRawString<RemoteAccess>(in, kRemoteAccessNames, "RemoteAccess");
}

} // namespace skarvo
