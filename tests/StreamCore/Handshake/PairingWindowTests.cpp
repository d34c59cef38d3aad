// PairingWindowTests.cpp
//
// The pairing window on a stepped clock: its two minutes, its single attempt, and a proof
// that holds only for the secret and the connection it was made for.
#include "StreamCore/Handshake/PairingWindow.hpp"

#include "StreamCore/Identity/FakePairingCrypto.hpp"
#include "StreamCore/Identity/PairingProof.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

constexpr auto kLifetimeNanos = static_cast<std::uint64_t>(std::chrono::nanoseconds(PairingWindow::kLifetime).count());

constexpr std::uint64_t kOpenedAt = 5'000'000'000'000; // an arbitrary uptime in nanoseconds

using WindowFailure = PairingFailure::Kind;

class PairingWindowTest : public ::testing::Test {
protected:
    // Nothing when the attempt succeeds, else the kind of failure it threw.
    std::optional<WindowFailure> attempt(const Bytes& proof, const Bytes& connectionExporter, std::uint64_t at) {
        try {
            window.attempt(proof, connectionExporter, at, crypto);
            return std::nullopt;
        } catch (const PairingFailure& failure) {
            return failure.kind();
        }
    }
    Bytes proofFor(const Bytes& key, const Bytes& connectionExporter) const {
        return PairingProof::make(key, connectionExporter, crypto);
    }

    FakePairingCrypto crypto;
    const Bytes secret = Bytes(16, 0x5A);
    const Bytes exporter = Bytes(32, 0xE1);
    PairingWindow window;
};

TEST_F(PairingWindowTest, SingleAttemptWithinTheLifetimeSucceedsOnlyWithTheRightProof) {
    struct Case {
        const char* name;
        std::uint64_t after;     // nanoseconds since opening
        bool rightProof;
        std::optional<WindowFailure> outcome;
    };
    const Case cases[] = {
        {"at once", 0, true, std::nullopt},
        {"last nanosecond", kLifetimeNanos - 1, true, std::nullopt},
        {"at the deadline", kLifetimeNanos, true, WindowFailure::expired},
        {"long after", 10 * kLifetimeNanos, true, WindowFailure::expired},
        {"wrong proof in time", 1, false, WindowFailure::wrongProof},
        {"wrong proof too late", kLifetimeNanos, false, WindowFailure::expired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.open(secret, kOpenedAt);
        const Bytes proof = c.rightProof ? proofFor(secret, exporter) : proofFor(Bytes(16, 0x5B), exporter);
        EXPECT_EQ(attempt(proof, exporter, kOpenedAt + c.after), c.outcome);
        // Whatever the outcome, the window is spent.
        EXPECT_FALSE(window.isOpen(kOpenedAt + c.after));
        EXPECT_FALSE(window.secret().has_value());
        EXPECT_EQ(attempt(proofFor(secret, exporter), exporter, kOpenedAt + c.after),
                  WindowFailure::windowClosed);
    }
}

TEST_F(PairingWindowTest, OpenUntilJustBeforeTheDeadline) {
    EXPECT_FALSE(window.isOpen(kOpenedAt)) << "a new window is closed";
    window.open(secret, kOpenedAt);
    EXPECT_EQ(window.deadlineNanos(), kOpenedAt + 120'000'000'000);
    for (std::uint64_t at = kOpenedAt; at < kOpenedAt + kLifetimeNanos; at += 10'000'000'000)
        EXPECT_TRUE(window.isOpen(at)) << at - kOpenedAt;
    EXPECT_TRUE(window.isOpen(kOpenedAt + kLifetimeNanos - 1));
    EXPECT_FALSE(window.isOpen(kOpenedAt + kLifetimeNanos));
    // Expiry is no event: the secret stays until an attempt or close.
    EXPECT_EQ(window.secret(), secret);
    window.close();
    EXPECT_FALSE(window.isOpen(kOpenedAt));
    EXPECT_EQ(window, PairingWindow());
}

TEST_F(PairingWindowTest, NeverOpenedOrClosedWindowRefusesAnyProof) {
    EXPECT_EQ(attempt(proofFor(secret, exporter), exporter, kOpenedAt), WindowFailure::windowClosed);
    window.open(secret, kOpenedAt);
    window.close();
    EXPECT_EQ(attempt(proofFor(secret, exporter), exporter, kOpenedAt + 1), WindowFailure::windowClosed);
}

TEST_F(PairingWindowTest, WrongProofSpendsTheWindowForTheRightOne) {
    window.open(secret, kOpenedAt);
    EXPECT_EQ(attempt(Bytes(32, 0), exporter, kOpenedAt + 1), WindowFailure::wrongProof);
    EXPECT_EQ(attempt(proofFor(secret, exporter), exporter, kOpenedAt + 2), WindowFailure::windowClosed);
}

TEST_F(PairingWindowTest, ProofIsBoundToTheConnectionsExporterValue) {
    window.open(secret, kOpenedAt);
    const Bytes otherConnection(32, 0xE2);
    EXPECT_EQ(attempt(proofFor(secret, otherConnection), exporter, kOpenedAt + 1),
              WindowFailure::wrongProof);
    window.open(secret, kOpenedAt);
    EXPECT_EQ(attempt(Bytes{}, exporter, kOpenedAt + 1), WindowFailure::wrongProof) << "empty proof";
}

TEST_F(PairingWindowTest, ReopeningReplacesSecretAndDeadline) {
    window.open(secret, kOpenedAt);
    const Bytes newSecret(16, 0x77);
    const std::uint64_t reopenedAt = kOpenedAt + 100'000'000'000;
    window.open(newSecret, reopenedAt);
    EXPECT_TRUE(window.isOpen(kOpenedAt + kLifetimeNanos + 1));
    EXPECT_EQ(attempt(proofFor(secret, exporter), exporter, reopenedAt + 1), WindowFailure::wrongProof);
    window.open(newSecret, reopenedAt);
    EXPECT_EQ(attempt(proofFor(newSecret, exporter), exporter, reopenedAt + kLifetimeNanos - 1),
              std::nullopt);
}

} // namespace
} // namespace skarvo
