// PairingInvitation.hpp
//
// What the host shows as a QR code when it opens a pairing window, and what the phone scans:
// the host's identifier (to find it among the advertised hosts), the pin of its TLS key (to
// accept only that host's certificate the first time) and the window's fresh secret (to prove,
// bound to its own TLS connection, that it saw the code).
//
// The URL is read strictly: one canonical spelling of each value, every field exactly once, no
// field this version does not know. The URL carries the secret, so neither it nor any field's
// value ever appears in an error message; errors name the field at fault.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Common/SecretBytes.hpp"
#include "StreamCore/Identity/KeyPin.hpp"
#include "StreamCore/Identity/PeerID.hpp"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace skarvo {

class PairingInvitation {
public:
    static constexpr std::string_view scheme = "skarvo-pair";
    static constexpr int version = 1;
    static constexpr std::size_t secretByteCount = 16;

    // Why a text is not an invitation this version reads. The payload is the version text found
    // (unsupportedVersion), the field's name (the field cases) or empty (notAPairingURL). The
    // payloads of unsupportedVersion and unknownField are whatever the URL held there, which in a
    // mangled URL can be the secret: log the message, which shows only short texts, not them.
    class ParseError : public std::runtime_error {
    public:
        enum class Kind {
            unsupportedVersion, // "v" is not exactly "1"
            missingField,       // one of "v", "id", "pin", "secret" is absent
            repeatedField,      // a field occurs twice
            unknownField,       // a query item's name is none of the four
            invalidField,       // "id", "pin" or "secret" is not canonical base64url of its size
            notAPairingURL,     // not a URL of this scheme and form
        };

        static ParseError unsupportedVersion(std::string found);
        static ParseError missingField(std::string field);
        static ParseError repeatedField(std::string field);
        static ParseError unknownField(std::string field);
        static ParseError invalidField(std::string field);
        static ParseError notAPairingURL();

        Kind kind() const noexcept { return kind_; }
        const std::string& payload() const noexcept { return payload_; }

        bool operator==(const ParseError& other) const { return kind_ == other.kind_ && payload_ == other.payload_; }

    private:
        ParseError(Kind kind, std::string payload, const std::string& message);

        Kind kind_;
        std::string payload_;
    };

    // A secret of any length but secretByteCount is a fault of the caller: std::invalid_argument.
    PairingInvitation(PeerID hostID, KeyPin hostPin, Bytes secret);

    // Parses an invitation URL; throws ParseError. Surrounding whitespace and line breaks (a
    // scanner's trailing newline) are ignored, and so is the case of the scheme.
    static PairingInvitation fromURL(std::string_view text);

    const PeerID& hostID() const noexcept { return hostID_; }
    const KeyPin& hostPin() const noexcept { return hostPin_; }
    const SecretBytes& secret() const noexcept { return secret_; }

    // "skarvo-pair://pair?v=1&id=<22>&pin=<43>&secret=<22>": always 126 characters. It holds the
    // secret: show it as the QR code, never log it.
    std::string url() const;

    bool operator==(const PairingInvitation&) const = default;

private:
    PeerID hostID_;
    KeyPin hostPin_;
    SecretBytes secret_;
};

} // namespace skarvo
