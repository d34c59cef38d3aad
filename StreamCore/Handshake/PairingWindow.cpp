// PairingWindow.cpp
#include "StreamCore/Handshake/PairingWindow.hpp"

#include "StreamCore/Identity/PairingProof.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace skarvo {
namespace {

constexpr auto kLifetimeNanos = static_cast<std::uint64_t>(std::chrono::nanoseconds(PairingWindow::kLifetime).count());

} // namespace

void PairingWindow::open(Bytes secret, std::uint64_t nowNanos) {
    if (nowNanos > std::numeric_limits<std::uint64_t>::max() - kLifetimeNanos) {
        std::fprintf(stderr, "PairingWindow: the deadline of a window opened at %llu overflows\n",
                     static_cast<unsigned long long>(nowNanos));
        std::abort();
    }
    secret_.emplace(std::move(secret));
    deadlineNanos_ = nowNanos + kLifetimeNanos;
}

void PairingWindow::close() {
    secret_.reset();
    deadlineNanos_.reset();
}

bool PairingWindow::isOpen(std::uint64_t atNanos) const {
    return secret_ && deadlineNanos_ && atNanos < *deadlineNanos_;
}

void PairingWindow::attempt(ByteView proof, ByteView exporter, std::uint64_t nowNanos, const PairingCrypto& crypto) {
    if (!secret_ || !deadlineNanos_) {
        close();
        throw PairingFailure::windowClosed();
    }
    if (nowNanos >= *deadlineNanos_) {
        close();
        throw PairingFailure::expired();
    }
    const Bytes expected = PairingProof::make(*secret_, exporter, crypto);
    close();
    if (!crypto.constantTimeEqual(expected, proof))
        throw PairingFailure::wrongProof();
}

} // namespace skarvo
