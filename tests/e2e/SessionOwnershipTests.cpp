// SessionOwnershipTests.cpp
//
// Which phone keeps the host, seen from the phones: a second phone authorising pushes the first
// one out with an error it can show, the same phone connecting again quietly takes over from
// its own earlier session, and a phone unpaired on the host loses its session and is turned
// away when it comes back.
#include "Support/HostServerTestAccess.hpp"
#include "HostFixture.hpp"

namespace skarvo::e2e {
namespace {

class SessionOwnership : public HostFixture {
protected:
    // The host's error for a connection attempt of `phone`; nothing when it was welcomed.
    std::optional<PhoneError> refusalOf(const TestPhone& phone) {
        try {
            connect(phone)->close();
        } catch (const PhoneError& error) {
            return error;
        }
        return std::nullopt;
    }
};

TEST_F(SessionOwnership, ASecondAuthorisationEndsTheFirstSession) {
    struct Case {
        const char* name;
        bool samePhone;
        std::vector<HostError> firstIsTold;
    };
    const Case cases[] = {
        {"another phone replaces the first and says so", false, {HostError::replaced()}},
        {"the same phone again closes its old session silently", true, {}},
    };
    TestPhone first = makePhone("First");
    TestPhone second = makePhone("Second");
    pair(first);
    pair(second);

    std::uint32_t ping = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<PhoneClient> earlier = connect(first);
        ASSERT_TRUE(pings(*earlier, ++ping));
        const TestPhone& next = row.samePhone ? first : second;
        std::unique_ptr<PhoneClient> later = connect(next);

        const std::optional<std::vector<ControlMessage>> seen = messagesUntilEnd(*earlier);
        ASSERT_TRUE(seen) << "the earlier session is still open";
        EXPECT_EQ(errorsIn(*seen), row.firstIsTold);
        EXPECT_TRUE(pings(*later, ++ping)) << "the session that took over does not answer";
        std::optional<PeerID> shown;
        onMain([&] {
            if (server->state().client)
                shown = server->state().client->id;
        });
        EXPECT_EQ(shown, next.peer.id);

        later->close();
        ASSERT_TRUE(waitOnMain([&] { return HostServerTestAccess::sessionIDs(*server).empty(); })) << "a session stayed registered";
    }
}

TEST_F(SessionOwnership, ARevokedPhoneIsClosedAndTurnedAway) {
    TestPhone phone = makePhone("Revoked");
    pair(phone);
    std::unique_ptr<PhoneClient> client = connect(phone);
    ASSERT_TRUE(pings(*client, 1));

    std::optional<PairedDevice> removed;
    onMain([&] { removed = server->revokeDevice(phone.peer.id); });
    ASSERT_TRUE(removed);
    EXPECT_TRUE(messagesUntilEnd(*client)) << "the revoked phone's session is still open";

    // While a pairing window is open, TLS lets every key through and the handshake says why
    // it refuses.
    openPairingWindow();
    const std::optional<PhoneError> refused = refusalOf(phone);
    ASSERT_TRUE(refused) << "the revoked phone was welcomed";
    EXPECT_EQ(refused->kind(), PhoneError::Kind::HostRefused) << refused->what();
    EXPECT_EQ(refused->hostError(), HostError::notPaired()) << refused->what();

    // Otherwise TLS already refuses its key.
    closePairingWindow();
    const std::optional<PhoneError> keyRefused = refusalOf(phone);
    ASSERT_TRUE(keyRefused) << "the revoked phone was welcomed";
    EXPECT_EQ(keyRefused->kind(), PhoneError::Kind::KeyRefused) << keyRefused->what();
}

// The device list can change behind the server's back (another process, a restore); the
// session's own trust check notices and tells the phone.
TEST_F(SessionOwnership, APhoneUnpairedInTheStoreIsToldSoWithinTheTrustCheck) {
    TestPhone phone = makePhone("Forgotten");
    pair(phone);
    std::unique_ptr<PhoneClient> client = connect(phone);
    ASSERT_TRUE(pings(*client, 1));

    hostStore->removeData("paired-devices");
    const std::optional<std::vector<ControlMessage>> seen = messagesUntilEnd(*client, std::chrono::seconds(5));
    ASSERT_TRUE(seen) << "the session outlived its pairing";
    EXPECT_EQ(errorsIn(*seen), std::vector<HostError>{HostError::notPaired()});
}

} // namespace
} // namespace skarvo::e2e
