// SelfSignedCertificateTests.cpp
//
// The certificate's DER, byte for byte, from fixed inputs.
#include "SecureLink/Identity/SelfSignedCertificate.hpp"

#include <gtest/gtest.h>

#include <string>

namespace skarvo {
namespace {

// Compares the output of SelfSignedCertificate's builders with DER written out in hex, from single
// elements up to the whole certificate. The hex helper ignores spaces so that literals can be
// grouped by field, and joined puts such groups together. FixedCrypto replaces the random source,
// which makes the serial number predictable. No key or real signature is involved: the signature
// is simply bytes passed in.
Bytes certificateHexBytes(std::string_view hex) {
    Bytes out;
    std::string digits;
    for (char c : hex)
        if (c != ' ')
            digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A fixed "random" source for the serial number.
class FixedCrypto final : public PairingCrypto {
public:
    // The fill value becomes every byte of randomBytes; the hash methods ignore their input and
    // give 32 zero bytes.
    explicit FixedCrypto(std::uint8_t fill) : fill_(fill) {}
    Bytes sha256(ByteView) const override { return Bytes(32); }
    Bytes hmacSHA256(ByteView, ByteView) const override { return Bytes(32); }
    Bytes randomBytes(std::size_t count) const override { return Bytes(count, fill_); }
    bool constantTimeEqual(ByteView a, ByteView b) const override { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

private:
    std::uint8_t fill_;
};

TEST(SelfSignedCertificate, WritesDERLengthsInTheirShortestForm) {
    struct Case {
        std::size_t length;
        Bytes header;
    };
    // Lengths up to 127 fit in the length byte itself. From 128 on, a first byte of 81 or 82 says
    // that one or two length bytes follow, so 256 becomes 82 01 00. The cases sit on both sides of
    // each boundary.
    const Case cases[] = {
        {0, {0x04, 0x00}},         {127, {0x04, 0x7F}},         {128, {0x04, 0x81, 0x80}},
        {255, {0x04, 0x81, 0xFF}}, {256, {0x04, 0x82, 0x01, 0x00}}, {65535, {0x04, 0x82, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes element = SelfSignedCertificate::element(0x04, Bytes(c.length, 0xAB));
        ASSERT_EQ(element.size(), c.header.size() + c.length);
        EXPECT_EQ(Bytes(element.begin(), element.begin() + static_cast<std::ptrdiff_t>(c.header.size())), c.header);
    }
    // 65536 would need a third length byte, so it is refused rather than cut to two.
    EXPECT_THROW(SelfSignedCertificate::element(0x04, Bytes(65536)), std::length_error);
}

TEST(SelfSignedCertificate, NameHoldsOneCommonNameCutToSixtyFourCharacters) {
    // The lengths nest: 0C 04 and four letters take 6 bytes, the identifier before them 5, giving
    // 0B; each wrapper adds two, giving 0D and 0F.
    EXPECT_EQ(SelfSignedCertificate::name("host"), certificateHexBytes("30 0F 31 0D 30 0B 06 03 55 04 03 0C 04 68 6F 73 74"));

    struct Case {
        const char* label;
        std::string given;
        std::string kept;
    };
    // Takes three bytes in UTF-8. Seventy of them are 210 bytes and 140 scalars; the 64 that are
    // kept are 192 bytes and 128 scalars. A cut at 64 bytes would fall inside the 22nd character.
    const std::string decomposedE = "e\xCC\x81"; // e + combining acute: one character, two scalars
    std::string seventyDecomposed, sixtyFourDecomposed;
    for (int i = 0; i < 70; ++i)
        seventyDecomposed += decomposedE;
    for (int i = 0; i < 64; ++i)
        sixtyFourDecomposed += decomposedE;
    const Case cases[] = {
        {"seventy letters", std::string(70, 'x'), std::string(64, 'x')},
        {"exactly sixty-four", std::string(64, 'y'), std::string(64, 'y')},
        {"characters, not bytes or scalars", seventyDecomposed, sixtyFourDecomposed},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes name = SelfSignedCertificate::name(c.given);
        // Wraps the expected text as a SEQUENCE holding a SET holding a SEQUENCE of identifier and
        // UTF8String. It relies on element, whose lengths are checked in the test above.
        const Bytes expected = SelfSignedCertificate::element(
            0x30, SelfSignedCertificate::element(
                      0x31, SelfSignedCertificate::element(0x30, joined({certificateHexBytes("06 03 55 04 03"),
                                                                         SelfSignedCertificate::element(0x0C, ascii(c.kept))}))));
        EXPECT_EQ(name, expected);
    }
}

TEST(SelfSignedCertificate, SerialNumberIsPositiveSixteenBytesWithoutLeadingZero) {
    for (std::uint8_t fill : {0x00, 0x3F, 0x80, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(fill));
        const Bytes serial = SelfSignedCertificate::randomSerialNumber(FixedCrypto(fill));
        ASSERT_EQ(serial.size(), 16u);
        // The mask clears the top two bits and then sets the second: 0xFF becomes 0x7F, while 0x00
        // and 0x80 both become 0x40. The remaining fifteen bytes pass through unchanged.
        EXPECT_EQ(serial[0], static_cast<std::uint8_t>((fill & 0x3F) | 0x40));
        EXPECT_EQ(Bytes(serial.begin() + 1, serial.end()), Bytes(15, fill));
    }
}

TEST(SelfSignedCertificate, TBSCertificateHasTheFixedLayout) {
    const Bytes serial = certificateHexBytes("40 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    Bytes point(65, 0x11);
    // 04 marks an uncompressed point; the other 64 bytes are filler, since only the wrapping is
    // under test.
    point[0] = 0x04;
    const Bytes spki = SelfSignedCertificate::p256SubjectPublicKeyInfo(point);
    ASSERT_EQ(spki.size(), 91u);
    // The lengths add up from the end: 42 is 66, the 00 byte plus the 65-byte point, and 59 is 89,
    // everything after the first two bytes.
    EXPECT_EQ(Bytes(spki.begin(), spki.begin() + 26),
              certificateHexBytes("30 59 30 13 06 07 2A 86 48 CE 3D 02 01 06 08 2A 86 48 CE 3D 03 01 07 03 42 00"));

    const Bytes name = SelfSignedCertificate::name("host");
    // C0 is 192, the sum of the parts: 5 + 18 + 12 + 17 + 32 + 17 + 91. With the three header
    // bytes that makes 195. The dates are UTCTime with two-digit years, where 49 means 2049, the
    // last year that form can express.
    const Bytes expected = joined({
        certificateHexBytes("30 81 C0"),
        certificateHexBytes("A0 03 02 01 02"),
        certificateHexBytes("02 10"), serial,
        certificateHexBytes("30 0A 06 08 2A 86 48 CE 3D 04 03 02"),
        name,
        certificateHexBytes("30 1E 17 0D"), ascii("250101000000Z"), certificateHexBytes("17 0D"), ascii("491231235959Z"),
        name,
        spki,
    });
    const Bytes tbs = SelfSignedCertificate::tbsCertificate(serial, name, spki);
    EXPECT_EQ(tbs.size(), 195u);
    EXPECT_EQ(tbs, expected);
}

TEST(SelfSignedCertificate, CertificateWrapsTBSAlgorithmAndSignature) {
    const Bytes tbs = certificateHexBytes("30 03 02 01 05");
    const Bytes signature = certificateHexBytes("30 06 02 01 01 02 01 02");
    // 1C is 28: 5 bytes of TBS, 12 of algorithm and 11 of BIT STRING, which is its two header
    // bytes, the 00 byte and the 8-byte signature.
    EXPECT_EQ(SelfSignedCertificate::certificate(tbs, signature),
              certificateHexBytes("30 1C 30 03 02 01 05 30 0A 06 08 2A 86 48 CE 3D 04 03 02 03 09 00 30 06 02 01 01 02 01 02"));
}

TEST(SelfSignedCertificate, RefusesAPointOfTheWrongLength) {
    // 33 bytes starting with 02 have the shape of a compressed point. The fixed header declares
    // room for 65, so that form is refused.
    EXPECT_THROW(SelfSignedCertificate::p256SubjectPublicKeyInfo(Bytes(33, 2)), std::invalid_argument);
}

} // namespace
} // namespace skarvo
