// PhoneError.hpp
//
// The one error type of the command-line phone. Each kind is a different thing for the user
// to do: fix the command line, look at the store, start the host, pair again. Messages name
// the value at fault but never an invitation URL, a secret, a proof or an exporter value.
#pragma once

#include "StreamCore/Messages/HostError.hpp"

#include <optional>
#include <stdexcept>
#include <string>

namespace skarvo {

class PhoneError : public std::runtime_error {
public:
    enum class Kind {
        Usage,               // the command line is wrong
        Store,               // the phone's own store cannot be read or written
        NotPaired,           // no known host to connect to
        Discovery,           // the host could not be found by DNS-SD
        Unreachable,         // no TCP connection could be made
        UntrustedHost,       // TLS failed: the host did not show the pinned key
        KeyRefused,          // the host refused this phone's certificate
        ClosedBeforeWelcome, // the connection ended before the host's welcome
        HostRefused,         // the host answered the handshake with an error
        VersionMismatch,     // the host welcomed with a version this phone cannot speak
        Unexpected,          // the host sent a message out of turn
        ConnectionLost,      // the connection ended after the welcome
        Protocol,            // the host sent bytes this phone cannot read
        Timeout,             // nothing arrived in time
        KeyConflict,         // the host's key differs from the remembered one
        Output,              // an output file cannot be written
    };

    PhoneError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    // A refusal, with the error the host sent.
    PhoneError(const HostError& hostError, const std::string& message)
        : std::runtime_error(message), kind_(Kind::HostRefused), hostError_(hostError) {}

    Kind kind() const noexcept { return kind_; }
    // The host's own error, for HostRefused.
    const std::optional<HostError>& hostError() const noexcept { return hostError_; }

private:
    Kind kind_;
    std::optional<HostError> hostError_;
};

inline PhoneError usageError(const std::string& message) { return PhoneError(PhoneError::Kind::Usage, message); }

} // namespace skarvo
