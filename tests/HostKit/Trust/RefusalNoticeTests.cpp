// RefusalNoticeTests.cpp
//
// The diagnostic line of each refusal: the address in its usual text form and the cause, and
// nothing that could carry a key, secret, proof or URL.
#include "HostKit/Trust/RefusalNotice.hpp"

#include <gtest/gtest.h>

#include <string>

namespace skarvo {
namespace {

TEST(RefusalNotice, OneLinePerCauseWithTheAddressAndNothingElse) {
    const Bytes ipv4{192, 0, 2, 7};
    const Bytes linkLocal{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x1c, 0x2d, 0x3e, 0x4f, 0x5a, 0x6b, 0x7c, 0x8d};
    struct Case {
        RefusalCause cause;
        Bytes address;
        const char* line;
    };
    const Case cases[] = {
        {RefusalCause::refusedKey, ipv4, "192.0.2.7: refused TLS key"},
        {RefusalCause::notPaired, ipv4, "192.0.2.7: refused: not paired"},
        {RefusalCause::versionMismatch, ipv4, "192.0.2.7: refused: no common protocol version"},
        {RefusalCause::unexpectedMessage, ipv4, "192.0.2.7: refused: unexpected message in the handshake"},
        {RefusalCause::pairingFailed, ipv4, "192.0.2.7: refused: pairing failed"},
        {RefusalCause::throttledAddress, linkLocal, "fe80::1c2d:3e4f:5a6b:7c8d: throttled address"},
        {RefusalCause::malformedFrame, ipv4, "192.0.2.7: malformed frame"},
        {RefusalCause::handshakeTimedOut, ipv4, "192.0.2.7: handshake timed out"},
        {RefusalCause::linkTimedOut, ipv4, "192.0.2.7: silent phone timed out"},
        {RefusalCause::sessionReplaced, ipv4, "192.0.2.7: session replaced by another phone"},
        {RefusalCause::deviceRevoked, ipv4, "192.0.2.7: session of a revoked device"},
        {RefusalCause::malformedFrame, Bytes{}, "unknown address: malformed frame"},
        {RefusalCause::malformedFrame, Bytes(6, 1), "unknown address: malformed frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = refusalNotice(c.address, c.cause);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        for (const char* secretish : {"skarvo-pair://", "secret", "proof", "pin"})
            EXPECT_EQ(line.find(secretish), std::string::npos) << secretish;
    }
}

} // namespace
} // namespace skarvo
