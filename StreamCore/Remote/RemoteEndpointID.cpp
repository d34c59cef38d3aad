// RemoteEndpointID.cpp
#include "StreamCore/Remote/RemoteEndpointID.hpp"

#include "StreamCore/Json/JsonIn.hpp"
#include "StreamCore/Json/JsonOut.hpp"

#include <algorithm>

namespace skarvo {
namespace {

// Converts endpoint identifiers between raw bytes, hexadecimal text and JSON. Both factories check
// the length before they fill the storage and return nothing on bad input, so a caller never
// receives a half-filled identifier. Digits of either case are read.
std::optional<std::uint8_t> endpointHexValue(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

} // namespace

std::optional<RemoteEndpointID> RemoteEndpointID::fromBytes(ByteView bytes) {
    if (bytes.size() != byteCount)
        return std::nullopt;
    Storage storage{};
    std::copy(bytes.begin(), bytes.end(), storage.begin());
    return RemoteEndpointID(storage);
}

std::optional<RemoteEndpointID> RemoteEndpointID::fromHex(std::string_view text) {
    // Checked first so that the loop can index pairs freely: with 64 characters the last pair is
    // text[62] and text[63].
    if (text.size() != 2 * byteCount)
        return std::nullopt;
    Storage storage{};
    for (std::size_t i = 0; i < byteCount; ++i) {
        const auto high = endpointHexValue(text[2 * i]);
        const auto low = endpointHexValue(text[2 * i + 1]);
        if (!high || !low)
            return std::nullopt;
        // The first digit of a pair is the high half: "a7" gives 10 << 4 | 7 = 167.
        storage[i] = static_cast<std::uint8_t>((*high << 4) | *low);
    }
    return RemoteEndpointID(storage);
}

std::string RemoteEndpointID::description() const { return hexString(bytes_); }

std::string RemoteEndpointID::shortText() const { return description().substr(0, 10); }

void toJson(JsonOut& out, const RemoteEndpointID& value) { out.set(value.description()); }

void fromJson(const JsonIn& in, RemoteEndpointID& value) {
    const auto decoded = RemoteEndpointID::fromHex(in.as<std::string>());
    if (!decoded)
        in.fail(DecodingError::Category::DataCorrupted, "Expected 64 hex digits");
    // Reached only with a decoded value, which relies on fail() not returning.
    value = *decoded;
}

} // namespace skarvo
