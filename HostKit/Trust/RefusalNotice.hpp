// RefusalNotice.hpp
//
// One diagnostic line for every phone or connection the host turns away, so that whoever reads
// the journal can tell a flood from a phone that lost its pairing: the peer's address and the
// cause, nothing else. The line is built only from the address and a fixed text per cause, so no
// key, secret, proof, invitation URL, clipboard or typed text can reach it. Written at info in
// the "refusal" category of HostLog.
#pragma once

#include "StreamCore/Common/Bytes.hpp"

#include <string>
#include <string_view>

namespace skarvo {

enum class RefusalCause {
    refusedKey,         // the TLS peer check turned the phone's key away
    notPaired,          // the handshake found no paired device for the key
    versionMismatch,    // the phone speaks no protocol version the host does
    unexpectedMessage,  // a message the handshake does not allow at that point
    pairingFailed,      // a pairing attempt failed (closed window, wrong proof, store failure)
    throttledAddress,   // too many failed handshakes from the address
    malformedFrame,     // bytes that are not a frame of the protocol
    handshakeTimedOut,  // no authorised handshake in time
    linkTimedOut,       // an authorised phone fell silent
    sessionReplaced,    // another phone took over
    deviceRevoked,      // the user revoked the phone
};

// The cause as the line shows it.
std::string_view describe(RefusalCause cause);

// The text of the line: "<address>: <cause>". The address is the admission address (4 bytes
// for IPv4, 16 for IPv6); any other length shows as "unknown address".
std::string refusalNotice(ByteView address, RefusalCause cause);

// An admission address as text ("192.0.2.1", "::1", "unknown address").
std::string refusalAddressText(ByteView address);

// Writes the line at info.
void logRefusal(ByteView address, RefusalCause cause);

} // namespace skarvo
