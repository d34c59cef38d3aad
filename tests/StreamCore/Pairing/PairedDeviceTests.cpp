// PairedDeviceTests.cpp
#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Pairing/KnownHosts.hpp"
#include "StreamCore/Pairing/PairedDevice.hpp"
#include "StreamCore/Text/PeerName.hpp"

#include "Support/JsonExpectations.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

// Equal fill bytes give equal values and different ones give different values, so the tests can
// name peers and pins by a small number. An id has 16 bytes and a pin 32.
PeerID peer(std::uint8_t fill) { return PeerID::validated(Bytes(16, fill)); }
KeyPin pin(std::uint8_t fill) { return KeyPin::validated(Bytes(32, fill)); }

TEST(PeerName, CleansControlsSeparatorsAndBidiAndCutsOnWholeCharacters) {
    const std::string e = "\xC3\xA9";                 // é, 2 bytes
    // The two indicators form one visible character. After 122 letters a limit of 128 leaves six
    // bytes, enough for the first indicator but not for both, so the whole flag goes and the
    // letter after it is not moved up.
    const std::string flag = "\xF0\x9F\x87\xB8\xF0\x9F\x87\xAA"; // two regional indicators, 8 bytes
    std::string repeatedE;
    // 65 letters make 130 bytes. The limit counts bytes, so 128 of them keep 64 whole letters.
    for (int i = 0; i < 65; ++i) repeatedE += e;
    struct Case { const char* name; std::string input; std::size_t limit; std::string expected; };
    // Some literals are split, as in "\xA8" "d", because a hex escape takes in every hex digit
    // that follows it and would swallow the letter. The row with 127 letters and a space shows the
    // order of steps: outer blanks are trimmed before the cut, so a space that becomes last
    // through the cut stays.
    const Case cases[] = {
        {"empty", "", 128, ""},
        {"only blanks and breaks", " \t\n\r \xE2\x80\xA8", 128, ""},
        {"only bidi controls", "\xE2\x80\xAE\xE2\x80\x8F", 128, ""},
        {"tab and line feed join words", "a\tb\nc\xE2\x80\xA8" "d", 128, "abcd"},
        {"override removed", "ab\xE2\x80\xAE" "cd", 128, "abcd"},
        {"zero-width space stays", "a\xE2\x80\x8B" "b", 128, "a\xE2\x80\x8B" "b"},
        {"outer spaces and no-break spaces trimmed", " \xC2\xA0 x  y \xC2\xA0", 128, "x  y"},
        {"ascii cut", std::string(200, 'a'), 128, std::string(128, 'a')},
        {"65 two-byte letters give 64", repeatedE, 128, repeatedE.substr(0, 128)},
        {"flag crossing the limit dropped whole", std::string(122, 'a') + flag + "b", 128, std::string(122, 'a')},
        {"trailing space after the cut stays", std::string(127, 'a') + " bcd", 128, std::string(127, 'a') + " "},
        {"limit zero", "abc", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PeerName::sanitized(c.input, c.limit), c.expected);
    }
}

TEST(PairedDevice, CleansItsNameOnConstructionAndOnReading) {
    const PairedDevice device(peer(1), std::string(300, 'x'), pin(2), Date{10.5});
    EXPECT_EQ(device.name, std::string(128, 'x'));

    const std::string text = R"({"pairedAt":10.5,"pin":")" + pin(2).description() + R"(","name":"Zo\u00eb\nPhone","id":")" +
                             peer(1).description() + R"(","extra":true})";
    const PairedDevice decoded = decodeJsonText<PairedDevice>(text);
    EXPECT_EQ(decoded.name, "Zo\xC3\xAB" "Phone");
    EXPECT_EQ(decoded.pairedAt, Date{10.5});
    // Reading cleans the name again, so this holds only if cleaning an already clean name changes
    // nothing.
    EXPECT_EQ(decodeJsonText<PairedDevice>(encodeJsonText(decoded)), decoded);
}

TEST(PairedDevice, RefusesMissingMembersAndBadIdentifiers) {
    const std::string id = peer(1).description();
    const std::string pinText = pin(2).description();
    struct Case { const char* name; std::string text; DecodingError::Category category; std::string path; };
    // Each row spoils one member and leaves the others valid, so the reported path can only be
    // that member. An absent member and a null one are different categories.
    const Case cases[] = {
        {"no pairedAt", R"({"id":")" + id + R"(","name":"a","pin":")" + pinText + R"("})",
         DecodingError::Category::KeyNotFound, "pairedAt"},
        {"id of 21 characters", R"({"id":")" + id.substr(1) + R"(","name":"a","pin":")" + pinText + R"(","pairedAt":1})",
         DecodingError::Category::DataCorrupted, "id"},
        {"name null", R"({"id":")" + id + R"(","name":null,"pin":")" + pinText + R"(","pairedAt":1})",
         DecodingError::Category::ValueNotFound, "name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::expectDecodingFailure<PairedDevice>(c.text, {c.category, c.path});
    }
}

TEST(KnownHosts, ConflictsAndRememberingFollowTheHostsId) {
    const KnownHost mac(peer(1), "Mac", pin(1), Date{1});
    // This host has the same pin as the first one under another id, so a lookup by pin instead of
    // id would show up below.
    const KnownHost other(peer(2), "Other", pin(1), Date{2});
    std::vector<KnownHost> hosts;
    // A host that is not in the list has no stored pin to contradict, so a first meeting is no
    // conflict.
    EXPECT_FALSE(KnownHosts::keyConflict(hosts, mac.id, mac.pin));

    hosts = {mac, other};
    EXPECT_FALSE(KnownHosts::keyConflict(hosts, mac.id, mac.pin));
    const auto conflict = KnownHosts::keyConflict(hosts, mac.id, pin(9));
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->known, mac);
    EXPECT_EQ(conflict->newPin, pin(9));

    const KnownHost rekeyed(peer(1), "Mac", pin(9), Date{3});
    // Without permission to replace, a changed pin throws, and the next check shows that the list
    // is left exactly as it was.
    EXPECT_THROW(KnownHosts::remember(hosts, rekeyed, false), HostKeyConflict);
    EXPECT_EQ(hosts, (std::vector<KnownHost>{mac, other}));

    KnownHosts::remember(hosts, mac, false); // same pin: moves to the end
    EXPECT_EQ(hosts, (std::vector<KnownHost>{other, mac}));
    // With the flag set, the new pin replaces the old entry of the same id and goes to the end, so
    // the host is still listed once.
    KnownHosts::remember(hosts, rekeyed, true);
    EXPECT_EQ(hosts, (std::vector<KnownHost>{other, rekeyed}));
}

} // namespace
} // namespace skarvo
