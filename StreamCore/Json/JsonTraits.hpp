// JsonTraits.hpp
//
// Type tests the coding layer dispatches on.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace skarvo::json_detail {

// Classifies types at compile time so that encoding and decoding choose the same JSON form for a
// type, and names them for error texts. The tests overlap: a byte vector satisfies both IsVector
// and isBytes, so code that branches on them has to ask isBytes first.
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
// Only maps keyed by std::string match; a map with another key type falls through to the toJson
// and fromJson lookup.
template <class T> struct IsStringMap : std::false_type {};
template <class T> struct IsStringMap<std::map<std::string, T>> : std::true_type {};

// A byte buffer travels as Base64 text, never as an array of numbers.
template <class T> inline constexpr bool isBytes = std::is_same_v<T, std::vector<std::uint8_t>>;
// The standard counts bool as integral; without the exclusion it would also qualify as a number
// here.
template <class T> inline constexpr bool isInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// Types matched by no test, such as payload structs and Date, are reported as "Dictionary", and
// float as "Double".
template <class T> const char* typeName() {
    if constexpr (std::is_same_v<T, bool>) return "Bool";
    else if constexpr (std::is_same_v<T, std::int8_t>) return "Int8";
    else if constexpr (std::is_same_v<T, std::int16_t>) return "Int16";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "Int32";
    else if constexpr (std::is_same_v<T, std::int64_t>) return "Int64";
    else if constexpr (std::is_same_v<T, std::uint8_t>) return "UInt8";
    else if constexpr (std::is_same_v<T, std::uint16_t>) return "UInt16";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "UInt32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "UInt64";
    else if constexpr (std::is_floating_point_v<T>) return "Double";
    else if constexpr (std::is_same_v<T, std::string>) return "String";
    else if constexpr (isBytes<T>) return "Data";
    else if constexpr (IsVector<T>::value) return "Array";
    else if constexpr (IsStringMap<T>::value) return "Dictionary";
    else return "Dictionary";
}

} // namespace skarvo::json_detail
