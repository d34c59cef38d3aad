// PairingWindow.hpp
//
// The one-shot gate of pairing. The user opens it for two minutes with a fresh secret that the
// invitation shows the phone; a phone that proves it knows the secret, bound to its own TLS
// connection by the exporter value, may pair. The window closes after the first attempt
// whatever its outcome, so a wrong guess costs the guesser the window.
//
// Expiry is not an event: an open window past its deadline stays open until an attempt (which
// then fails as expired) or close(); its owner runs the timer. Instants are on the caller's
// clock, which should keep counting while the machine sleeps.
#pragma once

#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Common/UptimeClock.hpp"
#include "StreamCore/Common/SecretBytes.hpp"
#include "StreamCore/Identity/PairingCrypto.hpp"
#include "StreamCore/Messages/PairingFailure.hpp"

#include <chrono>
#include <optional>

namespace skarvo {

// A plain value: its owner serialises open, close, isOpen and attempt.
class PairingWindow {
public:
    // How long a window stays open: the trust, the server and the panel's countdown all read it.
    static constexpr std::chrono::seconds kLifetime{120};

    // Closed.
    PairingWindow() = default;

    // Stores the secret and sets the deadline to now + kLifetime, replacing any open window.
    // A deadline past the clock's range is a fault of the caller and stops the process.
    void open(Bytes secret, UptimeClock::time_point now);
    void close();

    // A secret and a deadline are set and `at` lies strictly before the deadline.
    bool isOpen(UptimeClock::time_point at) const;

    // Checks the phone's proof against HMAC-SHA-256(secret, exporter) in constant time and
    // returns when it matches; otherwise throws PairingFailure windowClosed, expired or
    // wrongProof. The window is closed afterwards in every case.
    void attempt(ByteView proof, ByteView exporter, UptimeClock::time_point now, const PairingCrypto& crypto);

    const std::optional<SecretBytes>& secret() const noexcept { return secret_; }
    std::optional<UptimeClock::time_point> deadline() const noexcept { return deadline_; }

    bool operator==(const PairingWindow&) const = default;

private:
    // Wiped when the window closes or is replaced.
    std::optional<SecretBytes> secret_;
    std::optional<UptimeClock::time_point> deadline_;
};

} // namespace skarvo
