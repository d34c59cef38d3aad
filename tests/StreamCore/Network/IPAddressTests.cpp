// IPAddressTests.cpp
//
// Text forms, ranges and the JSON form of addresses.
#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Network/IPAddress.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace skarvo {
namespace {

// Sixteen bytes from eight 16-bit groups.
IPAddress fromGroups(std::initializer_list<unsigned> groups) {
    // Each group is written high byte first, so 0x2001 becomes the bytes 0x20, 0x01. The first
    // cast keeps eight bits, which means a group must not exceed 0xffff or its upper bits are
    // lost.
    Bytes bytes;
    for (unsigned group : groups) {
        bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        bytes.push_back(static_cast<std::uint8_t>(group & 0xff));
    }
    // The optional is dereferenced without a check, so callers must pass exactly eight groups. Two
    // groups would make four bytes and quietly yield an IPv4 address instead.
    return *IPAddress::fromBytes(bytes);
}

// Shorthand for tests that need a valid address and are not about parsing. A bad text is recorded
// as a failure naming that text, and the default address is returned, so the calling test runs on
// instead of dereferencing an empty optional.
IPAddress address(std::string_view text) {
    auto parsed = IPAddress::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(IPAddress{});
}

TEST(IPAddress, OnlyFourOrSixteenBytesMakeAnAddress) {
    // The lengths sit just beside 4 and 16, with the empty input and a doubled 16 added, so a
    // check that only tests for a minimum or a multiple would be caught.
    for (std::size_t length : {0, 1, 3, 5, 15, 17, 32}) {
        SCOPED_TRACE(length);
        // Round brackets matter here: this is `length` bytes of value 1, while braces would make a
        // list holding the two values themselves.
        EXPECT_FALSE(IPAddress::fromBytes(Bytes(length, 1)));
    }
    const auto v4 = IPAddress::fromBytes(Bytes{10, 0, 0, 1});
    // An ASSERT rather than an EXPECT, because the next lines dereference the optional and must
    // not run when it is empty.
    ASSERT_TRUE(v4);
    EXPECT_TRUE(v4->isIPv4());
    EXPECT_EQ(v4->description(), "10.0.0.1");
    const auto v6 = IPAddress::fromBytes(Bytes(16, 0));
    ASSERT_TRUE(v6);
    EXPECT_FALSE(v6->isIPv4());
    // A default-constructed address is the IPv4 zero address, not an empty state. The helper
    // `address` falls back on exactly this value when a text does not parse.
    EXPECT_EQ(IPAddress{}.description(), "0.0.0.0");
}

// Each row pairs the bytes with the one text they may print as. The rows pin these rules:
// lower-case hex, no leading zeros, and "::" for the longest run of at least two zero groups, with
// the first run winning a tie. In 2001:0:0:1:0:0:0:1 the runs have two and three groups, so the
// second is shortened and the result is 2001:0:0:1::1.
TEST(IPAddress, PrintsIPv6InItsShortestCanonicalForm) {
    struct Case {
        IPAddress address;
        const char* text;
    };
    // The dotted tail belongs only to addresses with five zero groups followed by ffff. The groups
    // 0x0102, 0x0304 then print as 1.2.3.4. The rows after the mapped one change the sixth group
    // or the fifth, and each must fall back to plain hex groups such as 102:304.
    const Case cases[] = {
        {fromGroups({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
        {fromGroups({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
        {fromGroups({1, 0, 0, 0, 0, 0, 0, 0}), "1::"},
        {fromGroups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"}, // first of two equal runs
        {fromGroups({0x2001, 0, 0, 1, 0, 0, 0, 1}), "2001:0:0:1::1"},         // the longer, later run
        {fromGroups({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), "2001:db8:0:1:1:1:1:1"}, // one zero group stays
        {fromGroups({0xfe80, 0, 0, 0, 0x0a00, 0x27ff, 0xfe4e, 0x1c7e}), "fe80::a00:27ff:fe4e:1c7e"},
        {fromGroups({0xABCD, 0xEF01, 0x2345, 0x6789, 0xABCD, 0xEF01, 0x2345, 0x6789}),
         "abcd:ef01:2345:6789:abcd:ef01:2345:6789"},
        {fromGroups({0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}), "::ffff:1.2.3.4"}, // IPv4-mapped
        {fromGroups({0, 0, 0, 0, 0, 0, 0x0102, 0x0304}), "::102:304"},           // IPv4-compatible is plain
        {fromGroups({0, 0, 0, 0, 0, 0xfffe, 0x0102, 0x0304}), "::fffe:102:304"},
        {fromGroups({0, 0, 0, 0, 1, 0xffff, 0x0102, 0x0304}), "::1:ffff:102:304"},
        {*IPAddress::fromBytes(Bytes{0, 0, 0, 0}), "0.0.0.0"},
        {*IPAddress::fromBytes(Bytes{255, 255, 255, 255}), "255.255.255.255"},
        {*IPAddress::fromBytes(Bytes{192, 168, 1, 20}), "192.168.1.20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.address.description(), c.text);
        // Every printed form reads back to the same bytes.
        EXPECT_EQ(IPAddress::parse(c.text), c.address);
    }
}

// Covers spellings that are accepted although printing would choose another: upper case, padded
// groups, and "::" standing for a single zero group. Such texts need not print back as they were
// written, so only the parsed bytes are compared.
TEST(IPAddress, ParsesTheTextsItShould) {
    struct Case {
        const char* text;
        IPAddress expected;
    };
    const Case cases[] = {
        {"0.0.0.0", *IPAddress::fromBytes(Bytes{0, 0, 0, 0})},
        {"255.255.255.255", *IPAddress::fromBytes(Bytes{255, 255, 255, 255})},
        {"10.0.100.9", *IPAddress::fromBytes(Bytes{10, 0, 100, 9})},
        {"FE80::1", fromGroups({0xfe80, 0, 0, 0, 0, 0, 0, 1})},
        {"1:2:3:4:5:6:7:8", fromGroups({1, 2, 3, 4, 5, 6, 7, 8})},
        {"0001:0002:0003:0004:0005:0006:0007:0008", fromGroups({1, 2, 3, 4, 5, 6, 7, 8})},
        {"1:2:3:4:5:6::8", fromGroups({1, 2, 3, 4, 5, 6, 0, 8})},
        {"::2:3:4:5:6:7:8", fromGroups({0, 2, 3, 4, 5, 6, 7, 8})},
        {"1:2:3:4:5:6:1.2.3.4", fromGroups({1, 2, 3, 4, 5, 6, 0x0102, 0x0304})},
        {"::ffff:192.0.2.1", fromGroups({0, 0, 0, 0, 0, 0xffff, 0xc000, 0x0201})},
        {"::1.2.3.4", fromGroups({0, 0, 0, 0, 0, 0, 0x0102, 0x0304})},
        {"64:ff9b::198.51.100.7", fromGroups({0x64, 0xff9b, 0, 0, 0, 0, 0xc633, 0x6407})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IPAddress::parse(c.text), c.expected);
    }
    // The lower-case form comes back, and a mapped text stays a 16-byte address.
    EXPECT_EQ(address("FE80::1").description(), "fe80::1");
    EXPECT_FALSE(address("::ffff:1.2.3.4").isIPv4());
    EXPECT_EQ(address("::ffff:1.2.3.4").bytes().size(), 16u);
}

// Parsing is all or nothing, with no trimming and no repair. An IPv4 text needs exactly four
// decimal parts from 0 to 255 without sign, leading zero or hex prefix, and only ASCII digits
// count: one row starts with a full-width digit one.
TEST(IPAddress, RefusesTextsThatAreNotAnAddress) {
    const char* refused[] = {
        // IPv4
        "", "256.1.1.1", "01.2.3.4", "1.2.3", "1.2.3.4.", "1..2.3", " 1.2.3.4", "1.2.3.4 ", "+1.2.3.4", "1.2.+3.4",
        "1.2.3.4.5", "1.2.3.0004", "0x1.2.3.4", "１.2.3.4", "localhost",
        // IPv6
        "1:2:3:4:5:6:7:8:9",   // nine groups
        "1:2:3:4:5:6:7::8",    // "::" standing for no group
        "1::2::3",             // two "::"
        "12345::1",            // five hex digits
        ":::",                 // three colons
        "::::",
        "1:2:3:4:5:6:7",       // seven groups, no "::"
        ":1:2:3:4:5:6:7",      // a lone leading colon
        "1:2:3:4:5:6:7:",      // a lone trailing colon
        "1.2.3.4::1",          // IPv4 tail before "::"
        "::1.2.3.4:1",         // IPv4 tail not last
        "::1.2.3",             // bad IPv4 tail
        "1:2:3:4:5:6:7:1.2.3.4", // tail makes 18 bytes
        "fe80::1%en0",         // zone suffix
        "[::1]",               // brackets
        "::g",
        "0000:0000:0000:0000:0000:0000:0000:0000:0000", // over 45 characters
        "0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0",
    };
    // The texts are tried one by one with a trace, so a failure names the text that was wrongly
    // accepted and the remaining ones are still tried.
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(IPAddress::parse(text));
    }
    // The longest address text there is, 45 characters, is accepted.
    EXPECT_TRUE(IPAddress::parse("0000:0000:0000:0000:0000:ffff:255.255.255.255"));
}

// Every row is checked against all nine predicates at once, which proves not only that the
// expected one holds but also that the others do not. A row with 0 says that the address belongs
// to none of the classes.
TEST(IPAddress, ClassifiesAddressRanges) {
    // One bit for each predicate, so that a set of answers fits in a single number. The values are
    // local to this test and have no meaning to IPAddress.
    constexpr unsigned loopback = 1 << 0;
    constexpr unsigned unspecified = 1 << 1;
    constexpr unsigned linkLocal = 1 << 2;
    constexpr unsigned multicast = 1 << 3;
    constexpr unsigned privateV4 = 1 << 4;
    constexpr unsigned sharedV4 = 1 << 5;
    constexpr unsigned uniqueLocal = 1 << 6;
    constexpr unsigned globalV6 = 1 << 7;
    constexpr unsigned publicV4 = 1 << 8;
    struct Case {
        const char* text;
        unsigned classes;
    };
    // Many rows come in pairs on either side of a range's edge. Private addresses run from 172.16
    // to 172.31, so 172.15 and 172.32 must be public; the shared range runs from 100.64 to
    // 100.127, so 100.63 and 100.128 must be public. For IPv6, link-local covers fe80 to febf but
    // not fec0, and global unicast covers 2000 to 3fff, which leaves 1fff and 4000 outside. When a
    // range changes, move both rows of its pair.
    const Case cases[] = {
        {"127.0.0.1", loopback},
        {"127.255.0.9", loopback},
        {"0.0.0.0", unspecified},
        {"0.1.2.3", 0},
        {"169.254.10.1", linkLocal},
        {"224.0.0.251", multicast},
        {"239.255.255.250", multicast},
        {"10.1.2.3", privateV4},
        {"172.16.0.1", privateV4},
        {"172.31.255.255", privateV4},
        {"172.32.0.1", publicV4},
        {"172.15.0.1", publicV4},
        {"192.168.1.20", privateV4},
        {"100.64.0.1", sharedV4},
        {"100.127.255.255", sharedV4},
        {"100.63.255.255", publicV4},
        {"100.128.0.1", publicV4},
        {"192.0.0.8", 0},
        {"192.0.1.8", publicV4},
        {"192.0.2.1", publicV4}, // documentation ranges count as public
        {"198.18.0.1", 0},
        {"198.19.0.1", 0},
        {"198.20.0.1", publicV4},
        {"240.0.0.1", 0},
        {"255.255.255.255", 0},
        {"8.8.8.8", publicV4},
        {"::1", loopback},
        {"::", unspecified},
        {"::2", 0},
        {"::ffff:127.0.0.1", 0}, // a mapped address is classified as IPv6
        {"fe80::1", linkLocal},
        {"febf::1", linkLocal},
        {"fec0::1", 0},
        {"fc00::1", uniqueLocal},
        {"fd12:3456::1", uniqueLocal},
        {"fe00::1", 0},
        {"ff02::fb", multicast},
        {"2001:db8::1", globalV6},
        {"3fff::1", globalV6},
        {"4000::1", 0},
        {"1fff::1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const IPAddress a = address(c.text);
        unsigned got = 0;
        got |= a.isLoopback() ? loopback : 0;
        got |= a.isUnspecified() ? unspecified : 0;
        got |= a.isLinkLocal() ? linkLocal : 0;
        got |= a.isMulticast() ? multicast : 0;
        got |= a.isPrivateIPv4() ? privateV4 : 0;
        got |= a.isSharedIPv4() ? sharedV4 : 0;
        got |= a.isUniqueLocalIPv6() ? uniqueLocal : 0;
        got |= a.isGlobalUnicastIPv6() ? globalV6 : 0;
        got |= a.isPublicIPv4() ? publicV4 : 0;
        EXPECT_EQ(got, c.classes);
    }
}

TEST(IPAddress, EqualAddressesHashAlike) {
    // The first and third entries are separate objects with the same bytes. A size of 2 needs both
    // the hash and the equality to treat them as one key.
    std::unordered_set<IPAddress> set{address("10.0.0.1"), address("::1"), address("10.0.0.1")};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(set.contains(*IPAddress::fromBytes(Bytes{10, 0, 0, 1})));
    // Same leading bytes, different lengths: not equal.
    EXPECT_NE(address("0.0.0.0"), address("::"));
    // Unequal values may share a hash in general, so this asks for more than a hash set needs.
    // Both addresses consist of zero bytes only, so their length has to influence the hash for the
    // two results to differ.
    EXPECT_NE(std::hash<IPAddress>{}(address("0.0.0.0")), std::hash<IPAddress>{}(address("::")));
}

// One required and one optional member, which lets the tests below reach missing, null and
// malformed values through a key path.
struct AddressHolder {
    IPAddress address;
    std::optional<IPAddress> spare;
};
void toJson(JsonOut& out, const AddressHolder& v) {
    out.encode("address", v.address);
    out.encodeIfPresent("spare", v.spare);
}
// The required member is read first, so a problem with "address" is reported before "spare" is
// looked at. A null "address" is an error, while a null "spare" simply leaves the optional empty.
void fromJson(const JsonIn& in, AddressHolder& v) {
    v.address = in.decode<IPAddress>("address");
    v.spare = in.decodeIfPresent<IPAddress>("spare");
}

// Writing goes through the canonical text, so the spelling may change: 2001:0DB8:0:0::1 names five
// zero groups in a row, two written out and three behind "::", and comes out as 2001:db8::1.
TEST(IPAddress, TravelsInJsonAsItsText) {
    EXPECT_EQ(encodeJsonText(address("192.168.1.20")), R"("192.168.1.20")");
    EXPECT_EQ(encodeJsonText(address("2001:0DB8:0:0::1")), R"("2001:db8::1")");
    EXPECT_EQ(encodeJsonText(address("::ffff:10.0.0.1")), R"("::ffff:10.0.0.1")");
    EXPECT_EQ(decodeJsonText<IPAddress>(R"("FE80::1")"), address("fe80::1"));
    // This input also carries a key the holder does not know and an explicit null, and neither may
    // disturb the decoding.
    const AddressHolder holder = decodeJsonText<AddressHolder>(R"({"other":1,"address":"10.0.0.2","spare":null})");
    EXPECT_EQ(holder.address, address("10.0.0.2"));
    EXPECT_FALSE(holder.spare);
    EXPECT_EQ(encodeJsonText(AddressHolder{address("::1"), address("1::")}), R"({"address":"::1","spare":"1::"})");
}

TEST(IPAddress, JsonReadingFailsWithThePathAndTheOffendingText) {
    using C = DecodingError::Category;
    struct Case {
        const char* json;
        C category;
        const char* path;
        const char* description; // empty: not checked
    };
    const Case cases[] = {
        {R"({"address":"localhost"})", C::DataCorrupted, "address", "not an IP address: localhost"},
        {R"({"address":"10.0.0.1","spare":"fe80::1%eth0"})", C::DataCorrupted, "spare",
         "not an IP address: fe80::1%eth0"},
        {R"({"address":" 10.0.0.1"})", C::DataCorrupted, "address", "not an IP address:  10.0.0.1"},
        {R"({"address":167772161})", C::TypeMismatch, "address", "Expected to decode String but found number instead."},
        {R"({"address":["10.0.0.1"]})", C::TypeMismatch, "address", ""},
        {R"({"address":null})", C::ValueNotFound, "address", ""},
        {R"({})", C::KeyNotFound, "address", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        testing::expectDecodingFailure<AddressHolder>(c.json, {c.category, c.path, c.description});
    }
}

} // namespace
} // namespace skarvo

namespace skarvo {
namespace {

// The two family parsers must never accept the same text. A mapped address counts as IPv6 even
// though it ends in dotted form, and a text that is wrong for both is refused by both.
TEST(IPAddress, TheFamilyParsersTakeOnlyTheirOwnForm) {
    struct Case {
        const char* text;
        bool v4, v6;
    };
    const Case cases[] = {
        {"10.0.0.7", true, false},      {"::ffff:10.0.0.7", false, true}, {"fe80::1", false, true},
        {"10.0.0.300", false, false},   {"::", false, true},              {"1.2.3", false, false},
        {"0.0.0.0", true, false},       {"[::1]", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<IPAddress> v4 = IPAddress::parseIPv4(c.text);
        const std::optional<IPAddress> v6 = IPAddress::parseIPv6(c.text);
        EXPECT_EQ(v4.has_value(), c.v4);
        EXPECT_EQ(v6.has_value(), c.v6);
        if (v4) {
            EXPECT_EQ(v4->bytes().size(), 4u);
        }
        if (v6) {
            EXPECT_EQ(v6->bytes().size(), 16u);
        }
        // Ties the general parser to the two special ones. If the IPv4 parser accepted the text,
        // its result is expected; otherwise the IPv6 result is, and that is empty when neither
        // took the text, so `parse` must then be empty too.
        EXPECT_EQ(IPAddress::parse(c.text), v4 ? v4 : v6);
    }
}

} // namespace
} // namespace skarvo
