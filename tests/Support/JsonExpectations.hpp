// JsonExpectations.hpp
//
// Checks shared by the payload tests: a golden text decodes to a value, a value encodes to a
// JSON value equal to a golden one (member order disregarded), and a text fails to decode with
// a given category, coding path and, where it matters, description.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace skarvo::testing {

template <class T> void expectDecodes(std::string_view text, const T& expected) {
    try {
        EXPECT_EQ(decodeJsonText<T>(text), expected) << text;
    } catch (const DecodingError& error) {
        ADD_FAILURE() << "failed to decode " << text << ": " << error.what() << " at " << error.pathString();
    }
}

// The value encodes to the same JSON as `golden`, and decodes back to itself.
template <class T> void expectEncodes(const T& value, std::string_view golden) {
    const std::string text = encodeJsonText(value);
    EXPECT_EQ(parseJson(text), parseJson(golden)) << text;
    EXPECT_EQ(decodeJsonText<T>(text), value) << text;
}

// The JSON text of a string without escapes: a raw value as it encodes. Appended piece by piece:
// GCC 12's release build mistakes `"\"" + std::string(...)` for an overflowing copy.
inline std::string jsonString(std::string_view raw) {
    std::string text;
    text.reserve(raw.size() + 2);
    text += '"';
    text += raw;
    text += '"';
    return text;
}

struct DecodingFailure {
    DecodingError::Category category;
    std::optional<std::string> path; // joined with dots, "" for the top level; nothing: not checked
    std::string description{};       // empty: not checked
};

// `decode` throws the DecodingError described; `input` names what was decoded in a failure.
template <class Decode>
void expectDecodingFailureOf(Decode&& decode, const DecodingFailure& expected, std::string_view input = {}) {
    try {
        std::forward<Decode>(decode)();
        ADD_FAILURE() << "decoded " << input;
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.category(), expected.category) << input << ": " << error.what();
        if (expected.path) {
            EXPECT_EQ(error.pathString(), *expected.path) << input << ": " << error.what();
        }
        if (!expected.description.empty()) {
            EXPECT_EQ(error.description(), expected.description) << input;
        }
    }
}

template <class T> void expectDecodingFailure(std::string_view text, const DecodingFailure& expected) {
    expectDecodingFailureOf([text] { static_cast<void>(decodeJsonText<T>(text)); }, expected, text);
}

} // namespace skarvo::testing
