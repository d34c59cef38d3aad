// RemoteEndpointID.hpp
//
// The name of a participant's relay endpoint: 32 bytes (the public half of its remote identity
// key), written as 64 lower-case hexadecimal digits wherever it leaves memory.
#pragma once

#include "StreamCore/Common/Bytes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace skarvo {

class JsonIn;
class JsonOut;

class RemoteEndpointID {
public:
    static constexpr std::size_t byteCount = 32;
    using Storage = std::array<std::uint8_t, byteCount>;

    // All zero bytes: the starting point of decoding, not an endpoint anyone was given.
    RemoteEndpointID() = default;
    explicit RemoteEndpointID(const Storage& bytes) : bytes_(bytes) {}

    // Nothing unless exactly 32 bytes.
    static std::optional<RemoteEndpointID> fromBytes(ByteView bytes);
    // Nothing unless exactly 64 hexadecimal digits (either case).
    static std::optional<RemoteEndpointID> fromHex(std::string_view text);

    const Storage& bytes() const noexcept { return bytes_; }

    // 64 lower-case hexadecimal digits.
    std::string description() const;
    // The first ten digits, enough to tell endpoints apart in the panel and in logs.
    std::string shortText() const;

    bool operator==(const RemoteEndpointID&) const = default;

private:
    Storage bytes_{};
};

// JSON: one string, the description; any other text is data corrupted ("Expected 64 hex digits").
void toJson(JsonOut& out, const RemoteEndpointID& value);
void fromJson(const JsonIn& in, RemoteEndpointID& value);

inline std::ostream& operator<<(std::ostream& stream, const RemoteEndpointID& value) {
    return stream << value.description();
}

} // namespace skarvo

template <> struct std::hash<skarvo::RemoteEndpointID> {
    std::size_t operator()(const skarvo::RemoteEndpointID& value) const noexcept {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(value.bytes().data()), value.bytes().size()));
    }
};
