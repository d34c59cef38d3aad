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

using namespace std::chrono_literals;

// Held in nanoseconds so the tests can step 1ns to either side of the deadline. The conversion is
// implicit because it loses nothing.
constexpr std::chrono::nanoseconds kLifetime = PairingWindow::kLifetime;

constexpr UptimeClock::time_point kOpenedAt{5'000s}; // an arbitrary uptime

using WindowFailure = PairingFailure::Kind;

// GoogleTest builds a new fixture for each test, so every test starts with a window that was never
// opened. Time is passed in with each call, so no test has to wait.
class PairingWindowTest : public ::testing::Test {
protected:
    // Nothing when the attempt succeeds, else the kind of failure it threw.
    std::optional<WindowFailure> attempt(const Bytes& proof, const Bytes& connectionExporter, UptimeClock::time_point at) {
        // Turns the exception into a value that tables can compare. Only PairingFailure is caught;
        // any other exception leaves the helper and fails the test.
        try {
            window.attempt(proof, connectionExporter, at, crypto);
            return std::nullopt;
        } catch (const PairingFailure& failure) {
            return failure.kind();
        }
    }
    // Takes the key and exporter as arguments, so a test can make a proof that is wrong in exactly
    // one of them.
    Bytes proofFor(const Bytes& key, const Bytes& connectionExporter) const {
        return PairingProof::make(key, connectionExporter, crypto);
    }

    FakePairingCrypto crypto;
    const Bytes secret = Bytes(16, 0x5A);
    const Bytes exporter = Bytes(32, 0xE1);
    PairingWindow window;
};

// The lifetime is half-open: one nanosecond before kLifetime still succeeds, kLifetime itself is
// expired. Time is judged before the proof, so a wrong proof at the deadline reports expired and
// not wrongProof.
TEST_F(PairingWindowTest, SingleAttemptWithinTheLifetimeSucceedsOnlyWithTheRightProof) {
    struct Case {
        const char* name;
        std::chrono::nanoseconds after; // since opening
        bool rightProof;
        std::optional<WindowFailure> outcome;
    };
    const Case cases[] = {
        {"at once", 0ns, true, std::nullopt},
        {"last nanosecond", kLifetime - 1ns, true, std::nullopt},
        {"at the deadline", kLifetime, true, WindowFailure::expired},
        {"long after", 10 * kLifetime, true, WindowFailure::expired},
        {"wrong proof in time", 1ns, false, WindowFailure::wrongProof},
        {"wrong proof too late", kLifetime, false, WindowFailure::expired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one window and each attempt spends it, so it has to be opened again every
        // time.
        window.open(secret, kOpenedAt);
        const Bytes proof = c.rightProof ? proofFor(secret, exporter) : proofFor(Bytes(16, 0x5B), exporter);
        EXPECT_EQ(attempt(proof, exporter, kOpenedAt + c.after), c.outcome);
        // Whatever the outcome, the window is spent.
        EXPECT_FALSE(window.isOpen(kOpenedAt + c.after));
        EXPECT_FALSE(window.secret().has_value());
        // A correct proof at the same moment now gets windowClosed, even in the late rows. An
        // expired attempt therefore closes the window too instead of reporting expired again.
        EXPECT_EQ(attempt(proofFor(secret, exporter), exporter, kOpenedAt + c.after),
                  WindowFailure::windowClosed);
    }
}

TEST_F(PairingWindowTest, OpenUntilJustBeforeTheDeadline) {
    EXPECT_FALSE(window.isOpen(kOpenedAt)) << "a new window is closed";
    window.open(secret, kOpenedAt);
    EXPECT_EQ(window.deadline(), kOpenedAt + 120s);
    // Samples 0s, 10s and so on up to 110s; the two checks after the loop pin down the exact edge.
    for (UptimeClock::time_point at = kOpenedAt; at < kOpenedAt + kLifetime; at += 10s)
        EXPECT_TRUE(window.isOpen(at)) << (at - kOpenedAt).count();
    EXPECT_TRUE(window.isOpen(kOpenedAt + kLifetime - 1ns));
    EXPECT_FALSE(window.isOpen(kOpenedAt + kLifetime));
    // Expiry is no event: the secret stays until an attempt or close.
    EXPECT_EQ(window.secret(), secret);
    window.close();
    // Asks about the opening moment, well inside the lifetime, so the false answer comes from
    // close() and not from the clock.
    EXPECT_FALSE(window.isOpen(kOpenedAt));
    EXPECT_EQ(window, PairingWindow());
}

// A window that was closed early gives the same failure as one never opened, although its two
// minutes are not over.
TEST_F(PairingWindowTest, NeverOpenedOrClosedWindowRefusesAnyProof) {
    EXPECT_EQ(attempt(proofFor(secret, exporter), exporter, kOpenedAt), WindowFailure::windowClosed);
    window.open(secret, kOpenedAt);
    window.close();
    EXPECT_EQ(attempt(proofFor(secret, exporter), exporter, kOpenedAt + 1ns), WindowFailure::windowClosed);
}

TEST_F(PairingWindowTest, WrongProofSpendsTheWindowForTheRightOne) {
    window.open(secret, kOpenedAt);
    EXPECT_EQ(attempt(Bytes(32, 0), exporter, kOpenedAt + 1ns), WindowFailure::wrongProof);
    EXPECT_EQ(attempt(proofFor(secret, exporter), exporter, kOpenedAt + 2ns), WindowFailure::windowClosed);
}

// The first proof uses the right secret and differs only in the exporter, so it would pass on the
// connection it was made for.
TEST_F(PairingWindowTest, ProofIsBoundToTheConnectionsExporterValue) {
    window.open(secret, kOpenedAt);
    const Bytes otherConnection(32, 0xE2);
    EXPECT_EQ(attempt(proofFor(secret, otherConnection), exporter, kOpenedAt + 1ns),
              WindowFailure::wrongProof);
    // The failed attempt above spent the window. Without reopening, the empty proof would meet
    // windowClosed and its own check would never be reached.
    window.open(secret, kOpenedAt);
    EXPECT_EQ(attempt(Bytes{}, exporter, kOpenedAt + 1ns), WindowFailure::wrongProof) << "empty proof";
}

// Opening an open window is allowed and starts afresh. The first deadline is 120s after kOpenedAt,
// the new one 220s after it.
TEST_F(PairingWindowTest, ReopeningReplacesSecretAndDeadline) {
    window.open(secret, kOpenedAt);
    const Bytes newSecret(16, 0x77);
    const UptimeClock::time_point reopenedAt = kOpenedAt + 100s;
    window.open(newSecret, reopenedAt);
    // Just past the first deadline but only about 20s into the second lifetime, so it fails if the
    // old deadline is kept.
    EXPECT_TRUE(window.isOpen(kOpenedAt + kLifetime + 1ns));
    EXPECT_EQ(attempt(proofFor(secret, exporter), exporter, reopenedAt + 1ns), WindowFailure::wrongProof);
    window.open(newSecret, reopenedAt);
    EXPECT_EQ(attempt(proofFor(newSecret, exporter), exporter, reopenedAt + kLifetime - 1ns),
              std::nullopt);
}

} // namespace
} // namespace skarvo
