// Base64URLTests.cpp
//
// The identifier text form: unpadded, URL-safe, and one accepted text per byte sequence.
#include "StreamCore/Identity/Base64URL.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

// Each row is checked in both directions. Three bytes become four characters, a single leftover
// byte two and a leftover pair three, so 16 bytes give 20 + 2 = 22 characters and 32 bytes give 40
// + 3 = 43.
TEST(Base64URL, EncodesWithoutPaddingInTheUrlSafeAlphabet) {
    const struct {
        Bytes bytes;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{0x00}, "AA"},
        {{0xFF}, "_w"},
        {{0xFB, 0xFF}, "-_8"},
        {{0x00, 0x01}, "AAE"},
        {{0x01, 0x02, 0x03}, "AQID"},
        {Bytes(16, 0), std::string(22, 'A')},
        {Bytes(32, 0), std::string(43, 'A')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Base64URL::encode(c.bytes), c.text);
        EXPECT_EQ(Base64URL::decode(c.text), c.bytes);
    }
}

// A second spelling of the same bytes would break comparing identifiers as text. "AB" shows it: B
// sets only bits beyond the first byte, so a lenient decoder would read the same 0x00 as from
// "AA".
TEST(Base64URL, RefusesEveryNonCanonicalText) {
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"leftover bits of one byte", "AB"},
        {"leftover bits of two bytes", "AAB"},
        {"leftover bits after sixteen bytes", std::string(21, 'A') + "B"},
        {"length leaves remainder one", "AAAAA"},
        {"single character", "A"},
        {"padding", "AA=="},
        {"one padding character", "AAA="},
        {"plus of the standard alphabet", "+w"},
        {"slash of the standard alphabet", "_/8"},
        {"leading space", " AA"},
        {"trailing line break", "AA\n"},
        {"inner space", "AA AA"},
        {"non-ASCII letter", "A\xC3\xA9"},
        {"embedded NUL", std::string("AA\0A", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(Base64URL::decode(c.text).has_value());
    }
}

TEST(Base64URL, EveryLengthRoundTrips) {
    Bytes bytes;
    for (int length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        const std::string text = Base64URL::encode(bytes);
        EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
        EXPECT_EQ(Base64URL::decode(text), bytes);
        // Runs after the checks, so the first pass tests empty input and the last one 40 bytes.
        // The cast wraps modulo 256, giving 200, 237, 18 and so on.
        bytes.push_back(static_cast<std::uint8_t>(length * 37 + 200));
    }
}

} // namespace
} // namespace skarvo
