// RemoteAccess.cpp
#include "StreamCore/Remote/RemoteAccess.hpp"

#include "StreamCore/Json/JsonCoding.hpp"

namespace skarvo {
namespace {
constexpr std::array<std::string_view, 3> kRemoteAccessNames{"off", "on", "unsupported"};
} // namespace

std::string_view rawValue(RemoteAccess access) { return kRemoteAccessNames.at(static_cast<std::size_t>(access)); }

std::optional<RemoteAccess> remoteAccessFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kRemoteAccessNames.size(); ++i)
        if (kRemoteAccessNames[i] == raw)
            return static_cast<RemoteAccess>(i);
    return std::nullopt;
}

void toJson(JsonOut& out, RemoteAccess value) { encodeRawString(out, value, kRemoteAccessNames); }
void fromJson(const JsonIn& in, RemoteAccess& value) {
    value = decodeRawString<RemoteAccess>(in, kRemoteAccessNames, "RemoteAccess");
}

} // namespace skarvo
