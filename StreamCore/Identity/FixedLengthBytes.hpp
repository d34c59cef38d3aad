// FixedLengthBytes.hpp
//
// Identifiers that are exactly N bytes (PeerID, KeyPin). Outside memory they only ever appear
// as unpadded base64url text: in JSON, stored lists, the TXT record and the invitation URL.
// The length lives in the type, so a value of the wrong length cannot exist; every way in
// from outside (bytes, text, JSON) checks it.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Identity/Base64URL.hpp"
#include "StreamCore/Json/JsonIn.hpp"
#include "StreamCore/Json/JsonOut.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace skarvo {

template <class Derived, std::size_t N> class FixedLengthBytes {
public:
    static constexpr std::size_t byteCount = N;
    using Storage = std::array<std::uint8_t, N>;

    // All zero bytes: the starting point of decoding, not an identifier anyone was given.
    constexpr FixedLengthBytes() = default;
    explicit constexpr FixedLengthBytes(const Storage& bytes) : bytes_(bytes) {}

    // For bytes the caller knows to have the right length (a digest, a random draw). A wrong
    // length is a programming error and throws std::invalid_argument rather than truncating.
    static Derived validated(ByteView bytes) {
        if (bytes.size() != N)
            throw std::invalid_argument("identifier needs " + std::to_string(N) + " bytes, got " +
                                        std::to_string(bytes.size()));
        return Derived(copy(bytes));
    }

    // Nothing unless the buffer holds exactly byteCount bytes.
    static std::optional<Derived> fromBytes(ByteView bytes) {
        if (bytes.size() != N)
            return std::nullopt;
        return Derived(copy(bytes));
    }

    // Nothing unless the text is canonical base64url of exactly byteCount bytes.
    static std::optional<Derived> fromBase64URL(std::string_view text) {
        const std::optional<Bytes> bytes = Base64URL::decode(text);
        if (!bytes)
            return std::nullopt;
        return fromBytes(*bytes);
    }

    const Storage& bytes() const noexcept { return bytes_; }

    // The base64url text: 22 characters for 16 bytes, 43 for 32.
    std::string description() const { return Base64URL::encode(bytes_); }

    std::size_t hashValue() const noexcept {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()));
    }

    bool operator==(const FixedLengthBytes&) const = default;

private:
    static Storage copy(ByteView bytes) {
        Storage storage{};
        std::copy(bytes.begin(), bytes.end(), storage.begin());
        return storage;
    }

    Storage bytes_{};
};

// JSON: one string, the description.
template <class Derived, std::size_t N> void toJson(JsonOut& out, const FixedLengthBytes<Derived, N>& value) {
    out.set(value.description());
}

template <class Derived, std::size_t N> void fromJson(const JsonIn& in, FixedLengthBytes<Derived, N>& value) {
    const std::string text = in.as<std::string>(); // a missing or non-string value fails here unchanged
    const std::optional<Derived> decoded = Derived::fromBase64URL(text);
    if (!decoded)
        in.fail(DecodingError::Category::DataCorrupted, "Expected " + std::to_string(N) + " bytes as base64url");
    static_cast<Derived&>(value) = *decoded;
}

template <class Derived, std::size_t N>
std::ostream& operator<<(std::ostream& stream, const FixedLengthBytes<Derived, N>& value) {
    return stream << value.description();
}

} // namespace skarvo
