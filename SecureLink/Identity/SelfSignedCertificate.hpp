// SelfSignedCertificate.hpp
//
// The DER bytes of the device's self-signed X.509 v3 certificate, built by hand so that every
// device's certificate has exactly the same shape: no extensions, fixed validity, a one-entry
// Name, ecdsa-with-SHA256. Peers never look at anything but the key, so the certificate only
// has to be well-formed and carry it; building it ourselves keeps it byte-for-byte predictable.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Identity/PairingCrypto.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace skarvo {

struct SelfSignedCertificate {
    // SEQUENCE { id-ecPublicKey, prime256v1 } and the header of a 66-byte BIT STRING; the
    // 65-byte uncompressed point follows to make the 91-byte SubjectPublicKeyInfo.
    static constexpr std::array<std::uint8_t, 26> kP256SubjectPublicKeyInfoPrefix{
        0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,
        0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
    static constexpr std::size_t kUncompressedPointLength = 65;
    static constexpr std::size_t kSubjectPublicKeyInfoLength = 91;
    static constexpr std::size_t kSerialNumberLength = 16;
    static constexpr std::size_t kMaxCommonNameCharacters = 64;

    // A DER element: tag, length (short form, 81 xx or 82 xx xx), contents. Contents of 65536
    // bytes or more are a programming error (std::length_error).
    static Bytes element(std::uint8_t tag, ByteView contents);

    // The 91-byte SubjectPublicKeyInfo of a P-256 key from its 65-byte X9.63 point.
    static Bytes p256SubjectPublicKeyInfo(ByteView uncompressedPoint);

    // 16 random bytes made a positive INTEGER needing no leading zero: the first byte
    // becomes (b & 3F) | 40.
    static Bytes randomSerialNumber(const PairingCrypto& crypto);

    // Name: SEQUENCE { SET { SEQUENCE { commonName, UTF8String } } } with the name cut to its
    // first 64 user-perceived characters.
    static Bytes name(std::string_view commonName);

    // TBSCertificate of version 3 with the serial, ecdsa-with-SHA256, the Name as issuer and
    // subject, validity 2025-01-01 00:00:00 to 2049-12-31 23:59:59 UTC, and the key.
    static Bytes tbsCertificate(ByteView serialNumber, ByteView name, ByteView subjectPublicKeyInfo);

    // Certificate: SEQUENCE { tbs, ecdsa-with-SHA256, BIT STRING { 00, signature } }, the
    // signature being the DER ECDSA value over the whole tbs.
    static Bytes certificate(ByteView tbsCertificate, ByteView signature);
};

} // namespace skarvo
