// JsonExpectations.hpp
//
// Checks shared by the payload tests: a golden text decodes to a value, a value encodes to a
// JSON value equal to a golden one (member order disregarded), and a text fails to decode with
// a given category, coding path and, where it matters, description.
#pragma once

#include "StreamCore/Json/JsonCoding.hpp"

#include <gtest/gtest.h>

#include <string>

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

struct DecodingFailure {
    DecodingError::Category category;
    std::string path;            // joined with dots, "" for the top level
    std::string description{};   // empty: not checked
};

template <class T> void expectDecodingFailure(std::string_view text, const DecodingFailure& expected) {
    try {
        decodeJsonText<T>(text);
        ADD_FAILURE() << "decoded " << text;
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.category(), expected.category) << text << ": " << error.what();
        EXPECT_EQ(error.pathString(), expected.path) << text << ": " << error.what();
        if (!expected.description.empty()) {
            EXPECT_EQ(error.description(), expected.description) << text;
        }
    }
}

} // namespace skarvo::testing
