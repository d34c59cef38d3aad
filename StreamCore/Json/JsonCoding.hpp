// JsonCoding.hpp
//
// Whole values to and from JSON text, and the helpers payload types use for enumerations.
// Texts are compact UTF-8 without whitespace between tokens.
#pragma once

#include "StreamCore/Json/JsonIn.hpp"
#include "StreamCore/Json/JsonOut.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace skarvo {

template <class T> Json encodeJsonValue(const T& value) {
    Json out;
    JsonOut(out).set(value);
    return out;
}

template <class T> T decodeJsonValue(const Json& value) { return JsonIn(value).as<T>(); }

// Compact text; a text that is not valid UTF-8 is written with replacement characters rather
// than failing, since window titles and app names come from other programs.
std::string dumpJson(const Json& value);

// Text nested deeper than this, or holding more values (counted as containers plus the commas
// between members), is refused as corrupted before it is parsed. The deepest message nests about ten
// levels and the largest a few thousand values; stored documents stay well below both.
inline constexpr std::size_t kMaxJsonDepth = 64;
inline constexpr std::size_t kMaxJsonValues = 131'072;

// Parses a JSON text; failure is a data-corrupted DecodingError at the top level.
Json parseJson(std::string_view text);
Json parseJson(ByteView bytes);

template <class T> std::string encodeJsonText(const T& value) { return dumpJson(encodeJsonValue(value)); }
template <class T> Bytes encodeJsonBytes(const T& value) {
    const std::string text = encodeJsonText(value);
    return Bytes(text.begin(), text.end());
}
template <class T> T decodeJsonText(std::string_view text) { return decodeJsonValue<T>(parseJson(text)); }
template <class T> T decodeJsonBytes(ByteView bytes) { return decodeJsonValue<T>(parseJson(bytes)); }

// An enumeration whose raw values are texts, written as its raw value. The enumerators must be
// 0, 1, 2, ... in the order of `names`.
template <class E, std::size_t N>
E decodeRawString(const JsonIn& in, const std::array<std::string_view, N>& names, std::string_view typeName) {
    return static_cast<E>(in.rawString(names, typeName));
}
template <class E, std::size_t N> void encodeRawString(JsonOut& out, E value, const std::array<std::string_view, N>& names) {
    out.set(std::string(names.at(static_cast<std::size_t>(value))));
}
// The enumerator whose raw value is `raw`, or nothing; numbered as for decodeRawString.
template <class E, std::size_t N>
std::optional<E> enumFromRawValue(const std::array<std::string_view, N>& names, std::string_view raw) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == raw)
            return static_cast<E>(i);
    return std::nullopt;
}

} // namespace skarvo
