// PairingWindow.cpp
#include "StreamCore/Handshake/PairingWindow.hpp"

#include "StreamCore/Identity/PairingProof.hpp"

#include <cstdio>
#include <cstdlib>

namespace skarvo {

// Sets, clears and tests the secret and deadline as a pair, with attempt using up the window
// before it judges the proof.
void PairingWindow::open(Bytes secret, UptimeClock::time_point now) {
    // Subtracting from the maximum tests the range without computing now + kLifetime, which could
    // itself overflow.
    if (now > UptimeClock::time_point::max() - kLifetime) {
        std::fprintf(stderr, "PairingWindow: the deadline of a window opened at %lld ns overflows\n",
                     static_cast<long long>(now.time_since_epoch().count()));
        std::abort();
    }
    secret_.emplace(std::move(secret));
    deadline_ = now + kLifetime;
}

void PairingWindow::close() {
    secret_.reset();
    deadline_.reset();
}

bool PairingWindow::isOpen(UptimeClock::time_point at) const {
    return secret_ && deadline_ && at < *deadline_;
}

void PairingWindow::attempt(ByteView proof, ByteView exporter, UptimeClock::time_point now, const PairingCrypto& crypto) {
    if (!secret_ || !deadline_) {
        close();
        throw PairingFailure::windowClosed();
    }
    // The deadline itself is already too late, as in isOpen: opened at 0 s, the window expires at
    // exactly 120 s.
    if (now >= *deadline_) {
        close();
        throw PairingFailure::expired();
    }
    // Must precede close(), which destroys the secret.
    const Bytes expected = PairingProof::make(*secret_, exporter, crypto);
    close();
    if (!crypto.constantTimeEqual(expected, proof))
        throw PairingFailure::wrongProof();
}

} // namespace skarvo
