// SelfSignedCertificate.cpp
#include "SecureLink/Identity/SelfSignedCertificate.hpp"

#include "StreamCore/Text/UnicodeText.hpp"

#include <stdexcept>
#include <string>

namespace skarvo {

namespace {

// Builds the certificate from the inside out: element wraps contents in a tag and a length, and
// the other encoders nest its results. The caller makes the serial number, Name and
// SubjectPublicKeyInfo, joins them with tbsCertificate, signs exactly those bytes and passes both
// to certificate. No state is kept between the calls, so the signature fits only if the tbs bytes
// are passed on unchanged.
constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kSet = 0x31;
constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kBitString = 0x03;
constexpr std::uint8_t kObjectIdentifier = 0x06;
constexpr std::uint8_t kUTF8String = 0x0C;
constexpr std::uint8_t kUTCTime = 0x17;
constexpr std::uint8_t kContextZeroConstructed = 0xA0;

// 1.2.840.10045.4.3.2 ecdsa-with-SHA256
constexpr std::uint8_t kEcdsaWithSHA256[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02};
// 2.5.4.3 commonName
constexpr std::uint8_t kCommonName[] = {0x55, 0x04, 0x03};

constexpr std::string_view kNotBefore = "250101000000Z";
// UTCTime has a two-digit year that X.509 reads as 2000 to 2049 for 00 to 49 and as 1950 to 1999
// above, so 49 is the last year this form can express.
constexpr std::string_view kNotAfter = "491231235959Z";

ByteView textBytes(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

Bytes concatenated(std::initializer_list<ByteView> parts) {
    Bytes out;
    for (ByteView part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes signatureAlgorithm() {
    return SelfSignedCertificate::element(kSequence, SelfSignedCertificate::element(kObjectIdentifier, kEcdsaWithSHA256));
}

} // namespace

Bytes SelfSignedCertificate::element(std::uint8_t tag, ByteView contents) {
    const std::size_t length = contents.size();
    Bytes out{tag};
    // DER allows only the shortest length form: 65 is written 41, 200 is 81 C8 and 300 is 82 01
    // 2C.
    if (length < 0x80) {
        out.push_back(static_cast<std::uint8_t>(length));
    } else if (length <= 0xFF) {
        out.insert(out.end(), {0x81, static_cast<std::uint8_t>(length)});
    } else if (length <= 0xFFFF) {
        out.insert(out.end(), {0x82, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    } else {
        throw std::length_error("DER element of " + std::to_string(length) + " bytes is too long");
    }
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

Bytes SelfSignedCertificate::p256SubjectPublicKeyInfo(ByteView uncompressedPoint) {
    if (uncompressedPoint.size() != kUncompressedPointLength)
        throw std::invalid_argument("P-256 point needs 65 bytes, got " + std::to_string(uncompressedPoint.size()));
    return concatenated({kP256SubjectPublicKeyInfoPrefix, uncompressedPoint});
}

Bytes SelfSignedCertificate::randomSerialNumber(const PairingCrypto& crypto) {
    Bytes serial = crypto.randomBytes(kSerialNumberLength);
    // Clearing the top bit keeps the number positive, and setting the next keeps the first byte
    // from being zero: FF becomes 7F and 00 becomes 40.
    serial.at(0) = static_cast<std::uint8_t>((serial[0] & 0x3F) | 0x40);
    return serial;
}

Bytes SelfSignedCertificate::name(std::string_view commonName) {
    // The limit counts characters, not bytes, so a name of 64 characters outside ASCII takes more
    // than 64 bytes.
    const std::string cut = UnicodeText::prefixCharacters(commonName, kMaxCommonNameCharacters);
    const Bytes attribute = element(kSequence, concatenated({element(kObjectIdentifier, kCommonName),
                                                             element(kUTF8String, textBytes(cut))}));
    return element(kSequence, element(kSet, attribute));
}

Bytes SelfSignedCertificate::tbsCertificate(ByteView serialNumber, ByteView name, ByteView subjectPublicKeyInfo) {
    // X.509 counts versions from zero, so 2 means version 3.
    const Bytes version = element(kContextZeroConstructed, element(kInteger, Bytes{2}));
    const Bytes validity =
        element(kSequence, concatenated({element(kUTCTime, textBytes(kNotBefore)), element(kUTCTime, textBytes(kNotAfter))}));
    return element(kSequence, concatenated({version, element(kInteger, serialNumber), signatureAlgorithm(), name,
                                            validity, name, subjectPublicKeyInfo}));
}

Bytes SelfSignedCertificate::certificate(ByteView tbsCertificate, ByteView signature) {
    // The leading 00 says that no bits of the last byte are unused.
    const Bytes signatureValue = element(kBitString, concatenated({Bytes{0x00}, signature}));
    return element(kSequence, concatenated({tbsCertificate, signatureAlgorithm(), signatureValue}));
}

} // namespace skarvo
