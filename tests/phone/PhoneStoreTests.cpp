// PhoneStoreTests.cpp
//
// The phone's identity and known hosts in a file store in a temporary folder.
#include "tools/skarvo-phone/PhoneStore.hpp"

#include "SecureLink/Stores/TemporaryDirectory.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace skarvo {
namespace {

// Opens a PhoneStore in a temporary folder and checks what it keeps on disk and what it refuses.
// Hosts are added with remember() and picked with chooseHost(), and the order of the list matters,
// because the last entry is the default choice. Opening the same folder again shows what was
// really written. This helper builds hosts from one repeated ID byte and one repeated pin byte, so
// a test can change the key and keep the ID.
KnownHost host(std::uint8_t idByte, std::uint8_t pinByte, const char* name) {
    PeerID::Storage id{};
    id.fill(idByte);
    KeyPin::Storage pin{};
    pin.fill(pinByte);
    return KnownHost(PeerID(id), name, KeyPin(pin), Date{1000.5});
}

// Returns the kind of the PhoneError that body throws. Without one it records a failure and
// returns Usage, which no test here expects.
PhoneError::Kind errorKindOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const PhoneError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no PhoneError";
    return PhoneError::Kind::Usage;
}

TEST(PhoneStore, KeepsItsIdentityAcrossOpenings) {
    testing::TemporaryDirectory folder;
    const LocalPeer first = PhoneStore::open(folder / "store").localPeer();
    const LocalPeer second = PhoneStore::open(folder / "store").localPeer();
    EXPECT_EQ(first.id, second.id);
    EXPECT_EQ(first.identity.pin(), second.identity.pin());
}

TEST(PhoneStore, RemembersHostsAndChoosesOne) {
    testing::TemporaryDirectory folder;
    const PhoneStore store = PhoneStore::open(folder / "store");
    // An empty list is reported as not paired; no host is made up.
    EXPECT_EQ(errorKindOf([&] { store.chooseHost(std::nullopt); }), PhoneError::Kind::NotPaired);

    const KnownHost desk = host(1, 0x11, "Desk");
    const KnownHost laptop = host(2, 0x22, "Laptop");
    store.remember(desk, false);
    store.remember(laptop, false);
    // Read through a second opening, so the list must have reached the disk, in the order of
    // pairing.
    EXPECT_EQ(PhoneStore::open(folder / "store").knownHosts(), (std::vector<KnownHost>{desk, laptop}));

    EXPECT_EQ(store.chooseHost(std::nullopt), laptop); // the one paired last
    EXPECT_EQ(store.chooseHost(desk.id), desk);
    // An ID that is not in the list is an error and does not fall back to the latest host.
    EXPECT_EQ(errorKindOf([&] { store.chooseHost(host(3, 0x33, "x").id); }), PhoneError::Kind::NotPaired);

    store.remember(desk, false); // pairing again moves it to the end
    EXPECT_EQ(store.chooseHost(std::nullopt), desk);
}

TEST(PhoneStore, RefusesAChangedHostKeyUnlessConfirmed) {
    testing::TemporaryDirectory folder;
    const PhoneStore store = PhoneStore::open(folder / "store");
    const KnownHost desk = host(1, 0x11, "Desk");
    const KnownHost rekeyed = host(1, 0x99, "Desk");
    store.remember(desk, false);

    // Three levels of the same rule: keyConflict() reports the clash, checkKey() throws on it
    // unless confirmed, and remember() applies it before writing.
    const std::optional<HostKeyConflict> conflict = store.keyConflict(rekeyed.id, rekeyed.pin);
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->known, desk);
    EXPECT_FALSE(store.keyConflict(desk.id, desk.pin));

    EXPECT_EQ(errorKindOf([&] { store.checkKey(rekeyed.id, rekeyed.pin, false); }), PhoneError::Kind::KeyConflict);
    EXPECT_NO_THROW(store.checkKey(rekeyed.id, rekeyed.pin, true));
    EXPECT_NO_THROW(store.checkKey(desk.id, desk.pin, false));
    EXPECT_EQ(errorKindOf([&] { store.remember(rekeyed, false); }), PhoneError::Kind::KeyConflict);
    EXPECT_EQ(store.knownHosts(), std::vector<KnownHost>{desk});

    store.remember(rekeyed, true);
    // The confirmed key replaces the old entry; the list still holds one host.
    EXPECT_EQ(store.knownHosts(), std::vector<KnownHost>{rekeyed});
}

TEST(PhoneStore, ReportsADamagedListWithoutReplacingIt) {
    testing::TemporaryDirectory folder;
    const PhoneStore store = PhoneStore::open(folder / "store");
    store.remember(host(1, 0x11, "Desk"), false);
    {
        std::ofstream file(folder / "store" / "known-hosts", std::ios::trunc);
        file << "{not a list";
    }
    // Damage must not pass for an empty list, or the next remember() would write a new list over
    // the file.
    EXPECT_EQ(errorKindOf([&] { store.knownHosts(); }), PhoneError::Kind::Store);
    EXPECT_EQ(errorKindOf([&] { store.remember(host(2, 0x22, "Laptop"), false); }), PhoneError::Kind::Store);
    std::ifstream file(folder / "store" / "known-hosts");
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string kept((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "{not a list");
}

} // namespace
} // namespace skarvo
