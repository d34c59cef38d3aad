// PairingInvitationTests.cpp
#include "StreamCore/Identity/Base64URL.hpp"
#include "StreamCore/Pairing/PairingInvitation.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace skarvo {

// Readable failures: the kind and payload, never the URL.
static void PrintTo(const PairingInvitation::ParseError& error, std::ostream* out) {
    *out << "ParseError(" << static_cast<int>(error.kind()) << ", \"" << error.payload() << "\")";
}

namespace {

using ParseError = PairingInvitation::ParseError;

// Neighbouring bytes differ by 7 and wrap at 256: starting from 200, the byte at index 8 is 0. No
// value repeats within the lengths used here, so lost or swapped bytes change the result.
Bytes counting(std::size_t count, std::uint8_t first) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i * 7);
    return bytes;
}

// The valid invitation that the tests below vary. Its id, pin and secret start from different
// bytes, so fields that were mixed up would not compare equal.
const PairingInvitation kInvitation(PeerID::validated(counting(16, 1)), KeyPin::validated(counting(32, 100)),
                                    counting(16, 200));
// Objects at namespace scope are initialised from top to bottom within a file, so these three
// texts must stay below kInvitation, which they read. The same holds for the default arguments of
// query(), which use them at each call.
const std::string kID = kInvitation.hostID().description();
const std::string kPin = kInvitation.hostPin().description();
// 16 bytes take 22 characters in Base64URL without padding, as they do for the id. The 32 bytes of
// the pin take 43.
const std::string kSecret = Base64URL::encode(kInvitation.secret());

// "skarvo-pair://pair?" followed by the name=value items joined with "&".
std::string urlWith(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string text = "skarvo-pair://pair?";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += "&";
        // Names and values go in as given, without escaping, and in the order of the list.
        text += items[i].first + "=" + items[i].second;
    }
    return text;
}
// The defaults give a complete, valid query in the order the invitation writes. A test replaces
// just the argument it wants to spoil.
std::string query(const std::string& id = kID, const std::string& pin = kPin, const std::string& secret = kSecret) {
    return "v=1&id=" + id + "&pin=" + pin + "&secret=" + secret;
}

std::string percentEscaped(char c) {
    static const char* const kHex = "0123456789ABCDEF";
    // char may be signed, and a byte from 0x80 up would then give a negative index into kHex. As
    // an example, 'A' is 0x41 and becomes "%41".
    const auto byte = static_cast<unsigned char>(c);
    return {'%', kHex[byte >> 4], kHex[byte & 15]};
}

TEST(PairingInvitation, WritesItsURLAndReadsItBack) {
    const std::string url = kInvitation.url();
    EXPECT_EQ(url, "skarvo-pair://pair?v=1&id=" + kID + "&pin=" + kPin + "&secret=" + kSecret);
    // 19 characters up to the question mark, 3 for "v=1", 26 for the id item with its ampersand,
    // 48 for the pin and 30 for the secret.
    EXPECT_EQ(url.size(), 126u);
    EXPECT_EQ(PairingInvitation::fromURL(url), kInvitation);

    // Checks the texts against values worked out by hand. 32 bytes of 0xFF are 256 bits: 42 full
    // groups of six, each written as an underscore, and four bits left over. Filled up with two
    // zero bits these make 111100, which is 60, the character 8.
    const PairingInvitation zeros(PeerID::validated(Bytes(16, 0)), KeyPin::validated(Bytes(32, 0xFF)), Bytes(16, 0));
    EXPECT_EQ(zeros.url(), "skarvo-pair://pair?v=1&id=" + std::string(22, 'A') + "&pin=" + std::string(42, '_') + "8" +
                               "&secret=" + std::string(22, 'A'));
    EXPECT_EQ(PairingInvitation::fromURL(zeros.url()), zeros);
}

TEST(PairingInvitation, AcceptsTheHarmlessVariantsOfItsURL) {
    struct Case { const char* name; std::string text; };
    // Each row must give the same invitation as the plain URL. Blanks are dropped only around the
    // text, the scheme may be in any case, and the fields in any order. Percent escapes are
    // decoded before names are compared, so %76 counts as the field v.
    const Case cases[] = {
        {"trailing line break", kInvitation.url() + "\n"},
        {"surrounding blanks and CR LF", " \t" + kInvitation.url() + "\r\n"},
        {"no-break space and line separator", "\xC2\xA0" + kInvitation.url() + "\xE2\x80\xA8"},
        {"scheme in capitals", "SKARVO-PAIR://pair?" + query()},
        {"scheme in mixed case", "Skarvo-Pair://pair?" + query()},
        {"path of one slash", "skarvo-pair://pair/?" + query()},
        {"fields in another order", urlWith({{"secret", kSecret}, {"pin", kPin}, {"v", "1"}, {"id", kID}})},
        {"percent-escaped character in a value", "skarvo-pair://pair?" + query(percentEscaped(kID[0]) + kID.substr(1))},
        {"percent-escaped field name", "skarvo-pair://pair?%76=1&id=" + kID + "&pin=" + kPin + "&secret=" + kSecret},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The exception is caught inside the loop, so a refused row is reported under its name and
        // the remaining rows still run.
        try {
            EXPECT_EQ(PairingInvitation::fromURL(c.text), kInvitation);
        } catch (const ParseError& error) {
            ADD_FAILURE() << "refused: " << error.what();
        }
    }
}

// The groups also fix the order of the checks: form of the URL, unknown or repeated items,
// version, presence of each field, and last the content. Rows with two faults show which one wins:
// "v=1&x=2" lacks three fields but reports x, and a malformed id is not mentioned while the secret
// is missing.
TEST(PairingInvitation, RefusesEveryMalformedURLNamingTheFieldButNeverItsValue) {
    // Has no question mark, so that a row can put a path, a port or nothing at all before the
    // query.
    const std::string base = "skarvo-pair://pair";
    const std::string good = query();
    struct Case { const char* name; std::string text; ParseError expected; };
    // The row with leftover bits uses an id of the right length. 22 characters carry 132 bits and
    // the id needs 128, so the last four must be zero, but the final B sets one of them. Refusing
    // it gives each id a single spelling. The version is compared as decoded text without
    // trimming, so "%201" is reported as " 1" and "01" is not taken for 1.
    const Case cases[] = {
        // Form of the URL.
        {"empty text", "", ParseError::notAPairingURL()},
        {"not a URL", "pairing secret please", ParseError::notAPairingURL()},
        {"another scheme", "https://pair?" + good, ParseError::notAPairingURL()},
        {"scheme without authority", "skarvo-pair:pair?" + good, ParseError::notAPairingURL()},
        {"host in capitals", "skarvo-pair://PAIR?" + good, ParseError::notAPairingURL()},
        {"another host", "skarvo-pair://pairing?" + good, ParseError::notAPairingURL()},
        {"empty host", "skarvo-pair:///?" + good, ParseError::notAPairingURL()},
        {"path beyond the slash", base + "/x?" + good, ParseError::notAPairingURL()},
        {"path of two slashes", base + "//?" + good, ParseError::notAPairingURL()},
        {"port", base + ":8080?" + good, ParseError::notAPairingURL()},
        {"empty port", base + ":?" + good, ParseError::notAPairingURL()},
        {"user", "skarvo-pair://me@pair?" + good, ParseError::notAPairingURL()},
        {"user and password", "skarvo-pair://me:pw@pair?" + good, ParseError::notAPairingURL()},
        {"fragment", base + "?" + good + "#top", ParseError::notAPairingURL()},
        {"empty fragment", base + "?" + good + "#", ParseError::notAPairingURL()},
        {"space inside", base + "?v=1 &id=" + kID + "&pin=" + kPin + "&secret=" + kSecret, ParseError::notAPairingURL()},
        {"broken percent escape", base + "?" + good + "%G1", ParseError::notAPairingURL()},
        {"cut percent escape", base + "?" + good + "%4", ParseError::notAPairingURL()},
        {"non-ASCII letter", base + "?" + good + "\xC3\xA9", ParseError::notAPairingURL()},
        // Items.
        {"unknown field while others are missing", base + "?v=1&x=2", ParseError::unknownField("x")},
        {"unknown field after a complete set", base + "?" + good + "&extra", ParseError::unknownField("extra")},
        {"field name in capitals", base + "?V=1&id=" + kID + "&pin=" + kPin + "&secret=" + kSecret,
         ParseError::unknownField("V")},
        {"empty item", base + "?v=1&&id=" + kID, ParseError::unknownField("")},
        {"trailing ampersand", base + "?" + good + "&", ParseError::unknownField("")},
        {"secret mangled into a name", base + "?v=1&id=" + kID + "&pin=" + kPin + "&" + kSecret,
         ParseError::unknownField(kSecret)},
        {"secret run into its name", base + "?v=1&id=" + kID + "&pin=" + kPin + "&secret" + kSecret,
         ParseError::unknownField("secret" + kSecret)},
        {"second id", base + "?" + good + "&id=" + kID, ParseError::repeatedField("id")},
        {"second v before anything else", base + "?v=1&v=1", ParseError::repeatedField("v")},
        // Version.
        {"no query", base, ParseError::missingField("v")},
        {"empty query", base + "?", ParseError::missingField("v")},
        {"no v while id is missing too", base + "?pin=" + kPin + "&secret=" + kSecret, ParseError::missingField("v")},
        {"version 2", base + "?v=2&id=" + kID + "&pin=" + kPin + "&secret=" + kSecret, ParseError::unsupportedVersion("2")},
        {"leading zero", base + "?v=01&id=" + kID + "&pin=" + kPin + "&secret=" + kSecret, ParseError::unsupportedVersion("01")},
        {"escaped leading space", base + "?v=%201&id=" + kID + "&pin=" + kPin + "&secret=" + kSecret,
         ParseError::unsupportedVersion(" 1")},
        {"secret run into the version", base + "?v=1" + kSecret + "&id=" + kID + "&pin=" + kPin,
         ParseError::unsupportedVersion("1" + kSecret)},
        {"v without a value", base + "?v&id=" + kID + "&pin=" + kPin + "&secret=" + kSecret, ParseError::unsupportedVersion("")},
        // Presence before content.
        {"no id", base + "?v=1&pin=" + kPin + "&secret=" + kSecret, ParseError::missingField("id")},
        {"no pin", base + "?v=1&id=" + kID + "&secret=" + kSecret, ParseError::missingField("pin")},
        {"no secret while id is malformed", base + "?v=1&id=xyz&pin=" + kPin, ParseError::missingField("secret")},
        // Content.
        {"id of 21 characters", base + "?" + query(kID.substr(1)), ParseError::invalidField("id")},
        {"id of 23 characters", base + "?" + query(kID + "A"), ParseError::invalidField("id")},
        {"id ending in an equals sign", base + "?" + query(kID.substr(1) + "="), ParseError::invalidField("id")},
        {"id with set leftover bits", base + "?" + query(std::string(21, 'A') + "B"), ParseError::invalidField("id")},
        {"id in standard Base64", base + "?" + query("+" + kID.substr(1)), ParseError::invalidField("id")},
        {"id and secret both malformed", base + "?" + query("x", kPin, "y"), ParseError::invalidField("id")},
        {"pin of 42 characters", base + "?" + query(kID, kPin.substr(1)), ParseError::invalidField("pin")},
        {"pin of a PeerID's size", base + "?" + query(kID, kID), ParseError::invalidField("pin")},
        {"secret of 15 bytes", base + "?" + query(kID, kPin, Base64URL::encode(Bytes(15, 9))), ParseError::invalidField("secret")},
        {"secret of 17 bytes", base + "?" + query(kID, kPin, Base64URL::encode(Bytes(17, 9))), ParseError::invalidField("secret")},
        {"secret without equals sign", base + "?v=1&id=" + kID + "&pin=" + kPin + "&secret", ParseError::invalidField("secret")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The result is not needed: a malformed URL must leave this line by an exception, and
            // reaching the next line is itself the failure.
            PairingInvitation::fromURL(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const ParseError& error) {
            // Compares the payload as well as the kind, so the right kind of error with the wrong
            // field still fails.
            EXPECT_EQ(error, c.expected);
            // In some rows a missing separator makes the secret part of a field name or of the
            // version, so the payload does contain it. The message must not repeat it, not even
            // its first eight characters.
            const std::string message = error.what();
            EXPECT_EQ(message.find(kSecret), std::string::npos) << message;
            EXPECT_EQ(message.find(kSecret.substr(0, 8)), std::string::npos) << message;
        }
    }
}

TEST(PairingInvitation, ErrorMessagesNameTheFieldAndShowOnlyShortOutsideTexts) {
    // Outside text of up to six characters is quoted, as "secret" is here. With seven, as in
    // "secrets", the message gives only the length, while payload() keeps the full text for the
    // caller.
    EXPECT_NE(std::string(ParseError::invalidField("secret").what()).find("\"secret\""), std::string::npos);
    EXPECT_NE(std::string(ParseError::unsupportedVersion("2").what()).find("\"2\""), std::string::npos);
    EXPECT_NE(std::string(ParseError::unknownField("secret").what()).find("\"secret\""), std::string::npos);
    EXPECT_NE(std::string(ParseError::unknownField("secrets").what()).find("of 7 characters"), std::string::npos);
    EXPECT_EQ(ParseError::unknownField("secrets").payload(), "secrets");
    // The first pair shares its field and differs in kind, the second shares its kind and differs
    // in field. Both parts therefore count when errors are compared.
    EXPECT_NE(ParseError::missingField("pin"), ParseError::invalidField("pin"));
    EXPECT_NE(ParseError::missingField("pin"), ParseError::missingField("id"));
}

TEST(PairingInvitation, RefusesASecretOfTheWrongLengthAtConstruction) {
    // An empty secret, the two lengths next to the valid 16, and double that length. The
    // constructor throws std::invalid_argument here, whereas a bad secret in a URL is reported as
    // a ParseError.
    for (std::size_t count : {0u, 15u, 17u, 32u}) {
        SCOPED_TRACE(count);
        EXPECT_THROW(PairingInvitation(kInvitation.hostID(), kInvitation.hostPin(), Bytes(count, 1)), std::invalid_argument);
    }
}

} // namespace
} // namespace skarvo
