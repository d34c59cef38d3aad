// SecretStoreTests.cpp
//
// What every secret store promises, run against each of the three, plus the error texts.
#include "SecureLink/Stores/FileSecretStore.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"
#include "SecureLink/Stores/KeychainSecretStore.hpp"
#include "SecureLink/Stores/SecureLinkError.hpp"
#include "SecureLink/Stores/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace skarvo {
namespace {

using testing::TemporaryDirectory;

// Runs one set of promises against three secret stores. Each table entry pairs a name with a
// factory; the fixture calls that factory with a new temporary directory for each test, and the
// tests then work through the SecretStore interface alone. A separate test checks the texts and
// the equality of SecureLinkError values and needs no store.
struct StoreKind {
    const char* name;
    std::function<std::shared_ptr<SecretStore>(const std::filesystem::path&)> make;
};

const StoreKind kStoreKinds[] = {
    {"memory", [](const std::filesystem::path&) { return std::make_shared<InMemorySecretStore>(); }},
    {"file", [](const std::filesystem::path& dir) { return std::make_shared<FileSecretStore>(dir / "store"); }},
    {"keychain",
     [](const std::filesystem::path& dir) { return std::make_shared<KeychainSecretStore>("org.example.Host.pairing", dir); }},
};

class EveryStore : public ::testing::TestWithParam<StoreKind> {
protected:
    TemporaryDirectory temporary_;
    // Declared after the directory on purpose: members are initialised in this order, so the path
    // exists when the factory gets it, and the fixture lets go of the store before the directory
    // is removed.
    std::shared_ptr<SecretStore> store_ = GetParam().make(temporary_.path());
};

TEST_P(EveryStore, ReadsWhatWasLastWrittenAndNothingAfterRemoval) {
    EXPECT_EQ(store_->data("peer-id"), std::nullopt);

    store_->setData(Bytes{1, 2, 3}, "peer-id");
    // The second value is shorter than the first, so a store that wrote over the old bytes without
    // cutting the tail would give back 4, 5, 3.
    store_->setData(Bytes{4, 5}, "peer-id");
    store_->setData(Bytes{}, "identity-key");
    EXPECT_EQ(store_->data("peer-id"), (Bytes{4, 5}));
    EXPECT_EQ(store_->data("identity-key"), Bytes{}); // empty is not absent

    store_->removeData("peer-id");
    // Removing a key that is already gone, or was never there, must pass quietly; an exception
    // here would fail the test.
    store_->removeData("peer-id");
    store_->removeData("never-written");
    EXPECT_EQ(store_->data("peer-id"), std::nullopt);
    EXPECT_EQ(store_->data("identity-key"), Bytes{});
}

TEST_P(EveryStore, KeepsLargeValuesWhole) {
    Bytes large(100'000);
    // The cast keeps the low eight bits, so i = 9 gives 279 and is stored as 23. As 31 is odd, the
    // pattern runs through all 256 byte values before it repeats, and lost or shifted pieces show
    // up.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>(i * 31);
    store_->setData(large, "paired-devices");
    EXPECT_EQ(store_->data("paired-devices"), large);
}

TEST_P(EveryStore, ExclusiveAccessGivesTheBodysResultOrItsFailure) {
    EXPECT_EQ(store_->withExclusiveAccess("remote-peers", [] { return 42; }), 42);

    bool ran = false;
    store_->withExclusiveAccess("remote-peers", [&] { ran = true; });
    EXPECT_TRUE(ran);

    // The body only throws, so without the stated return type it would be deduced as void, and
    // this would not cover a body that should give a value.
    EXPECT_THROW(store_->withExclusiveAccess("remote-peers", []() -> int { throw std::runtime_error("body failed"); }),
                 std::runtime_error);
    // A failed body released whatever it held.
    EXPECT_EQ(store_->withExclusiveAccess("remote-peers", [] { return std::string("again"); }), "again");
}

TEST_P(EveryStore, WritesAreSeenFromOtherThreads) {
    // The writer is joined before the reader starts, so the accesses never overlap: this shows
    // that a value is not tied to its thread, and says nothing about simultaneous use.
    std::thread writer([&] { store_->setData(Bytes{9}, "known-hosts"); });
    writer.join();
    std::optional<Bytes> seen;
    std::thread reader([&] { seen = store_->data("known-hosts"); });
    reader.join();
    EXPECT_EQ(seen, Bytes{9});
}

INSTANTIATE_TEST_SUITE_P(SecretStores, EveryStore, ::testing::ValuesIn(kStoreKinds),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(SecureLinkError, DescribesEachCase) {
    struct Case {
        SecureLinkError error;
        const char* description;
    };
    const Case cases[] = {
        {SecureLinkError::security("SecIdentityCreate failed"), "Security: SecIdentityCreate failed"},
        {SecureLinkError::keychain("read peer-id", -25293), "Keychain read peer-id: OSStatus -25293"},
        {SecureLinkError::keychain("add identity-key", 0), "Keychain add identity-key: OSStatus 0"},
        {SecureLinkError::file("invalid key a_b"), "File store: invalid key a_b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.error.description(), c.description);
        EXPECT_STREQ(c.error.what(), c.description);
    }
    EXPECT_EQ(SecureLinkError::file("x"), SecureLinkError::file("x"));
    // Two errors with the same text still differ when their kind differs, and the next line shows
    // that the status alone also tells two keychain errors apart.
    EXPECT_FALSE(SecureLinkError::file("x") == SecureLinkError::security("x"));
    EXPECT_FALSE(SecureLinkError::keychain("read a", 1) == SecureLinkError::keychain("read a", 2));
}

} // namespace
} // namespace skarvo
