// LocalPeerTests.cpp
//
// The device's peer ID and identity survive a restart, and damaged stored items are reported
// and left alone rather than replaced.
#include "SecureLink/Identity/LocalPeer.hpp"

#include "SecureLink/Stores/FileSecretStore.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"
#include "SecureLink/Stores/SecureLinkError.hpp"
#include "SecureLink/SecureLinkTestSupport.hpp"
#include "SecureLink/Stores/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

// Exercises LocalPeer::loadOrCreate, which reads or fills two items of a secret store: "peer-id"
// first, then "identity-key". The tests compare the bytes in the store with the peer that comes
// back, then call again on the same or a reopened store to see whether the values hold. For
// damage, a test plants an item of the wrong length beforehand and looks at both items after the
// failure. That shows the order of the two steps as well as the error message.
std::string localPeerFailure(const std::function<void()>& call) {
    return testing::failureMessage(SecureLinkError::Kind::Security, call);
}

TEST(LocalPeer, CreatesAndStoresIdentityOnFirstUse) {
    InMemorySecretStore store;
    const LocalPeer first = LocalPeer::loadOrCreate(store, "host");
    ASSERT_TRUE(store.data("peer-id").has_value());
    EXPECT_EQ(store.data("peer-id")->size(), 16u);
    EXPECT_EQ(*store.data("peer-id"), Bytes(first.id.bytes().begin(), first.id.bytes().end()));
    // The stored item is the raw private key that privateKeyData gives, so no certificate needs to
    // be kept with it.
    EXPECT_EQ(store.data("identity-key"), first.identity.privateKeyData());

    const LocalPeer second = LocalPeer::loadOrCreate(store, "host");
    EXPECT_EQ(second.id, first.id);
    // Pins are compared, not certificates: a certificate made again from the same key has
    // different bytes.
    EXPECT_EQ(second.identity.pin(), first.identity.pin());
}

TEST(LocalPeer, SurvivesReopeningTheStore) {
    testing::TemporaryDirectory temporary;
    // Declared outside the block so that the values outlive the first store and can be compared
    // with the second.
    PeerID id;
    KeyPin pin;
    {
        // The block destroys this store before the next one opens the directory, so the second
        // peer can take its values only from the files.
        FileSecretStore store(temporary / "pairing");
        const LocalPeer peer = LocalPeer::loadOrCreate(store, "host");
        id = peer.id;
        pin = peer.identity.pin();
    }
    FileSecretStore reopened(temporary / "pairing");
    const LocalPeer again = LocalPeer::loadOrCreate(reopened, "host");
    EXPECT_EQ(again.id, id);
    EXPECT_EQ(again.identity.pin(), pin);
}

TEST(LocalPeer, TwoFreshStoresGiveTwoDevices) {
    InMemorySecretStore a, b;
    const LocalPeer first = LocalPeer::loadOrCreate(a, "host");
    const LocalPeer second = LocalPeer::loadOrCreate(b, "host");
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first.identity.pin(), second.identity.pin());
}

TEST(LocalPeer, MalformedPeerIDFailsAndWritesNothing) {
    InMemorySecretStore store;
    store.setData(Bytes(15, 7), "peer-id");
    EXPECT_EQ(localPeerFailure([&] { LocalPeer::loadOrCreate(store, "host"); }), "stored peer ID is malformed");
    EXPECT_EQ(store.data("peer-id"), Bytes(15, 7));
    // The peer ID is checked before any key is made, so a bad ID stops the call with no key
    // written.
    EXPECT_EQ(store.data("identity-key"), std::nullopt);
}

TEST(LocalPeer, MalformedKeyFailsAndIsKept) {
    InMemorySecretStore store;
    // Only the key is planted; the peer ID is absent, so the call creates and stores one before it
    // reaches the 31-byte key.
    store.setData(Bytes(31, 7), "identity-key");
    const std::string message = localPeerFailure([&] { LocalPeer::loadOrCreate(store, "host"); });
    EXPECT_EQ(message.rfind("stored private key is not a P-256 key: ", 0), 0u) << message;
    EXPECT_EQ(store.data("identity-key"), Bytes(31, 7));
    // The peer ID written before the key was read stays written.
    ASSERT_TRUE(store.data("peer-id").has_value());
    EXPECT_EQ(store.data("peer-id")->size(), 16u);
}

} // namespace
} // namespace skarvo
