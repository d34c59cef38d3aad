// RemoteIdentityTests.cpp
//
// The remote-access key: its endpoint is its Ed25519 public key, it is created once and then
// loaded, and damaged stored bytes are reported and kept.
#include "SecureLink/Identity/RemoteIdentity.hpp"

#include "SecureLink/Stores/InMemorySecretStore.hpp"
#include "SecureLink/Stores/SecureLinkError.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

// Checks RemoteIdentity both directly from a given secret and through loadOrCreate on an in-memory
// store, where the secret sits under "remote-key". A published key pair fixes the derivation, and
// repeated loads show that the endpoint follows from the stored secret alone.
TEST(RemoteIdentity, EndpointIsTheEd25519PublicKey) {
    // The first test key of RFC 8032.
    const auto secret = RemoteEndpointID::fromHex("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f");
    const auto expected = RemoteEndpointID::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    ASSERT_TRUE(secret && expected);
    // RemoteEndpointID serves here only as a parser for 32 bytes of hex; its bytes are the secret,
    // not an endpoint.
    const RemoteIdentity identity(secret->bytes());
    EXPECT_EQ(identity.endpointID, *expected);
    EXPECT_EQ(identity.secretKey, Bytes(secret->bytes().begin(), secret->bytes().end()));
}

TEST(RemoteIdentity, IsCreatedOnceThenLoaded) {
    InMemorySecretStore store;
    const RemoteIdentity first = RemoteIdentity::loadOrCreate(store);
    EXPECT_EQ(store.data("remote-key"), first.secretKey);
    EXPECT_EQ(first.secretKey.size(), 32u);
    // Rebuilding from the secret gives the same endpoint, so the public half need not be stored.
    EXPECT_EQ(RemoteIdentity(first.secretKey).endpointID, first.endpointID);

    const RemoteIdentity second = RemoteIdentity::loadOrCreate(store);
    EXPECT_EQ(second.endpointID, first.endpointID);

    InMemorySecretStore other;
    EXPECT_NE(RemoteIdentity::loadOrCreate(other).endpointID, first.endpointID);
}

TEST(RemoteIdentity, MalformedStoredKeyFailsAndIsKept) {
    // Length 0 is an item that exists but holds nothing: it counts as damaged, not as absent, so
    // no new key replaces it.
    for (std::size_t length : {0u, 31u, 33u, 64u}) {
        SCOPED_TRACE(length);
        InMemorySecretStore store;
        store.setData(Bytes(length, 3), "remote-key");
        try {
            RemoteIdentity::loadOrCreate(store);
            // Reached only if nothing was thrown. It records the failure without leaving the test,
            // so the check of the stored bytes below still runs.
            ADD_FAILURE() << "a malformed key was accepted";
        } catch (const SecureLinkError& error) {
            EXPECT_EQ(error.kind(), SecureLinkError::Kind::Security);
            EXPECT_EQ(error.message().rfind("stored remote key is not an Ed25519 key: ", 0), 0u) << error.message();
        }
        EXPECT_EQ(store.data("remote-key"), Bytes(length, 3));
    }
}

} // namespace
} // namespace skarvo
