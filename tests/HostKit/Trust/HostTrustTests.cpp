// HostTrustTests.cpp
#include "HostKit/Trust/HostTrust.hpp"

#include "SecureLink/Crypto/SystemPairingCrypto.hpp"
#include "SecureLink/Stores/FileSecretStore.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"
#include "SecureLink/Stores/SecureLinkError.hpp"
#include "SecureLink/Stores/TemporaryDirectory.hpp"
#include "StreamCore/Json/JsonCoding.hpp"
#include "StreamCore/Identity/PairingProof.hpp"
#include "StreamCore/Json/DecodingError.hpp"
#include "StreamCore/Messages/PairingFailure.hpp"
#include "StreamCore/Pairing/PairingInvitation.hpp"
#include "Support/FakeNanosClock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace skarvo {

// Readable failures: a device by its id, name and pin.
static void PrintTo(const PairedDevice& device, std::ostream* out) {
    *out << "{" << device.id << ", \"" << device.name << "\", " << device.pin << "}";
}

namespace {

constexpr std::chrono::nanoseconds kLifetime = PairingWindow::kLifetime;

constexpr std::chrono::nanoseconds kSecond = std::chrono::seconds(1);
constexpr std::chrono::nanoseconds kNanosecond{1};
constexpr UptimeClock::time_point kOpenedAt{5 * kSecond};

// Real hashing, but secrets that differ from draw to draw in a known way, and a count of the
// constant-time comparisons so a test can see the proof went through one.
class CountingPairingCrypto final : public PairingCrypto {
public:
    Bytes sha256(ByteView data) const override { return system_.sha256(data); }
    Bytes hmacSHA256(ByteView key, ByteView message) const override { return system_.hmacSHA256(key, message); }
    Bytes randomBytes(std::size_t count) const override {
        return Bytes(count, static_cast<std::uint8_t>(draws.fetch_add(1) + 1));
    }
    bool constantTimeEqual(ByteView lhs, ByteView rhs) const override {
        ++comparisons;
        return system_.constantTimeEqual(lhs, rhs);
    }

    mutable std::atomic<int> draws{0};
    mutable std::atomic<int> comparisons{0};

private:
    SystemPairingCrypto system_;
};

PairedDevice device(std::uint8_t id, std::uint8_t pin, std::string name = "Phone", double pairedAt = 100) {
    return PairedDevice(PeerID::validated(Bytes(16, id)), name, KeyPin::validated(Bytes(32, pin)), Date{pairedAt});
}
KeyPin pin(std::uint8_t fill) { return KeyPin::validated(Bytes(32, fill)); }
RemoteEndpointID endpoint(std::uint8_t fill) { return *RemoteEndpointID::fromBytes(Bytes(32, fill)); }
const Bytes kExporter(32, 0xE0);

class HostTrustTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemorySecretStore> store = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<FakeNanosClock> clock = std::make_shared<FakeNanosClock>(kOpenedAt);
    std::shared_ptr<CountingPairingCrypto> crypto = std::make_shared<CountingPairingCrypto>();
    std::shared_ptr<HostTrust> trust = std::make_shared<HostTrust>(store, clock, crypto);

    bool accepts(const KeyPin& key) {
        return trust->withLock([&](HostTrust::Locked& locked) { return locked.acceptsPeer(key); });
    }
    std::vector<PairedDevice> stored() {
        return trust->withLock([](HostTrust::Locked& locked) { return locked.records().load(); });
    }
    void storeDevices(const std::vector<PairedDevice>& devices) {
        trust->withLock([&](HostTrust::Locked& locked) { locked.records().save(devices); });
    }
    Bytes proofFor(const Bytes& secret) { return PairingProof::make(secret, kExporter, *crypto); }

    // What a session does with a pairing request: the proof check under the lock, which uses the
    // window up, then the storing of the device outside it. The outcome is the failure, or nothing
    // on success.
    std::optional<PairingFailure> pair(const Bytes& proof, const PairedDevice& newDevice) {
        const std::optional<PairingFailure> failure =
            trust->withLock([&](HostTrust::Locked& locked) -> std::optional<PairingFailure> {
                try {
                    locked.attemptPairing(proof, kExporter);
                } catch (const PairingFailure& failed) {
                    return failed;
                }
                return std::nullopt;
            });
        if (failure)
            return failure;
        const bool inserted = trust->updatePairedDevices(
            [&](std::vector<PairedDevice>& list) { return HostTrust::insertPairedDevice(newDevice, list); });
        if (!inserted)
            return PairingFailure::deviceIDTaken();
        return std::nullopt;
    }
};

TEST_F(HostTrustTest, AdmitsEveryPinWhileTheWindowIsOpenAndOnlyPairedPinsOtherwise) {
    EXPECT_FALSE(accepts(pin(1)));
    storeDevices({device(1, 1)});
    EXPECT_TRUE(accepts(pin(1)));
    EXPECT_FALSE(accepts(pin(2)));

    const HostTrust::OpenedWindow opened = trust->openPairingWindow();
    EXPECT_EQ(opened.generation, 1u);
    EXPECT_EQ(opened.secret.size(), 16u);

    struct Case { const char* name; UptimeClock::time_point at; bool strangerAccepted; };
    const Case cases[] = {
        {"at opening", kOpenedAt, true},
        {"last nanosecond", kOpenedAt + 120 * kSecond - kNanosecond, true},
        {"at the deadline", kOpenedAt + 120 * kSecond, false},
        {"long after", kOpenedAt + 3600 * kSecond, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock->set(c.at);
        EXPECT_EQ(accepts(pin(2)), c.strangerAccepted);
        EXPECT_TRUE(accepts(pin(1))); // a paired device is never shut out by the window
    }
}

TEST_F(HostTrustTest, OpeningAgainReplacesTheSecretAndDeadlineAndCountsAGeneration) {
    const HostTrust::OpenedWindow first = trust->openPairingWindow();
    clock->advance(60 * kSecond);
    const HostTrust::OpenedWindow second = trust->openPairingWindow();
    EXPECT_EQ(first.generation, 1u);
    EXPECT_EQ(second.generation, 2u);
    EXPECT_NE(first.secret, second.secret);

    trust->withLock([&](HostTrust::Locked& locked) {
        EXPECT_EQ(locked.windowGeneration(), 2u);
        EXPECT_EQ(locked.window().secret(), second.secret);
        EXPECT_EQ(locked.window().deadline(), kOpenedAt + 180 * kSecond);
    });
    clock->set(kOpenedAt + 150 * kSecond);
    EXPECT_TRUE(accepts(pin(9)));

    // The first invitation's QR code no longer works.
    EXPECT_EQ(pair(proofFor(first.secret), device(1, 1)), PairingFailure::wrongProof());
}

TEST_F(HostTrustTest, APairingAttemptUsesUpTheWindowWhateverItsOutcome) {
    struct Case {
        const char* name;
        bool open;
        std::chrono::nanoseconds after;
        enum { right, wrong, truncated } proof;
        std::optional<PairingFailure> expected;
    };
    const Case cases[] = {
        {"never opened", false, kSecond * 0, Case::right, PairingFailure::windowClosed()},
        {"right proof", true, kSecond * 0, Case::right, std::nullopt},
        {"right proof in the last nanosecond", true, 120 * kSecond - kNanosecond, Case::right, std::nullopt},
        {"right proof at the deadline", true, 120 * kSecond, Case::right, PairingFailure::expired()},
        {"wrong proof", true, 10 * kSecond, Case::wrong, PairingFailure::wrongProof()},
        {"proof one byte short", true, 10 * kSecond, Case::truncated, PairingFailure::wrongProof()},
    };
    std::uint8_t next = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PairedDevice phone = device(next, next);
        ++next;
        clock->set(kOpenedAt);
        const Bytes secret = c.open ? trust->openPairingWindow().secret : Bytes(16, 0);
        clock->advance(c.after);
        Bytes proof = proofFor(secret);
        if (c.proof == Case::wrong)
            proof.back() ^= 1;
        if (c.proof == Case::truncated)
            proof.pop_back();
        const int comparisonsBefore = crypto->comparisons.load();

        EXPECT_EQ(pair(proof, phone), c.expected);
        const bool compared = c.expected == std::nullopt || c.expected == PairingFailure::wrongProof();
        EXPECT_EQ(crypto->comparisons.load() - comparisonsBefore, compared ? 1 : 0);
        EXPECT_EQ(accepts(phone.pin), !c.expected.has_value());
        trust->withLock([&](HostTrust::Locked& locked) { EXPECT_EQ(locked.window(), PairingWindow()); });
        // The right proof afterwards finds the window closed.
        clock->set(kOpenedAt + kSecond);
        EXPECT_EQ(pair(proofFor(secret), phone), PairingFailure::windowClosed());
    }
}

TEST_F(HostTrustTest, PairingStoresTheDeviceUnlessItsIDBelongsToAnotherKey) {
    const PairedDevice phone = device(1, 1, "Phone", 100);
    storeDevices({phone});
    const PairedDevice impostor = device(1, 2, "Phone", 200);

    const Bytes secret = trust->openPairingWindow().secret;
    EXPECT_EQ(pair(proofFor(secret), impostor), PairingFailure::deviceIDTaken());
    EXPECT_EQ(stored(), std::vector<PairedDevice>{phone});
    EXPECT_FALSE(accepts(impostor.pin)); // the window was used up by the attempt

    // The same phone pairing again (new name, new date) replaces its record.
    const PairedDevice renamed = device(1, 1, "Renamed", 300);
    EXPECT_EQ(pair(proofFor(trust->openPairingWindow().secret), renamed), std::nullopt);
    EXPECT_EQ(stored(), std::vector<PairedDevice>{renamed});
    trust->withLock([&](HostTrust::Locked& locked) {
        EXPECT_EQ(locked.deviceForPin(renamed.pin), renamed);
        EXPECT_TRUE(locked.holdsDevice(renamed));
        EXPECT_FALSE(locked.holdsDevice(phone)); // still-paired means equal in all four fields
    });
}

TEST(HostTrustBodies, InsertPairedDeviceKeepsAnIDOnItsKeyAndOnePinOnce) {
    const PairedDevice a = device(1, 1);
    const PairedDevice b = device(2, 2);
    struct Case {
        const char* name;
        std::vector<PairedDevice> list;
        PairedDevice inserted;
        bool changed;
        std::vector<PairedDevice> expected;
    };
    const Case cases[] = {
        {"into an empty list", {}, a, true, {a}},
        {"same id, other pin", {a, b}, device(1, 3), false, {a, b}},
        {"other id, same pin replaces", {a, b}, device(3, 1), true, {b, device(3, 1)}},
        {"the same device again moves to the end", {a, b}, a, true, {b, a}},
        {"same id and pin, new name", {a, b}, device(1, 1, "New"), true, {b, device(1, 1, "New")}},
        {"every record of the pin goes", {a, device(4, 1), b}, device(5, 1), true, {b, device(5, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PairedDevice> list = c.list;
        EXPECT_EQ(HostTrust::insertPairedDevice(c.inserted, list), c.changed);
        EXPECT_EQ(list, c.expected);
    }
}

TEST(HostTrustBodies, RemoveDeviceTakesTheFirstMatchAndRemoveRemotePeersEveryRecordOfThePin) {
    const PairedDevice a = device(1, 1);
    const PairedDevice b = device(2, 2);
    const PairedDevice aAgain = device(1, 3);

    std::vector<PairedDevice> list{a, b, aAgain};
    EXPECT_EQ(HostTrust::removeDevice(PeerID::validated(Bytes(16, 9)), list), std::nullopt);
    EXPECT_EQ(list, (std::vector<PairedDevice>{a, b, aAgain}));
    EXPECT_EQ(HostTrust::removeDevice(a.id, list), a);
    EXPECT_EQ(list, (std::vector<PairedDevice>{b, aAgain}));

    const RemotePeerRecord first{a.pin, endpoint(1), std::nullopt, Date{1}};
    const RemotePeerRecord other{b.pin, endpoint(2), std::nullopt, Date{2}};
    const RemotePeerRecord second{a.pin, endpoint(3), RemoteAccess::on, Date{3}};
    std::vector<RemotePeerRecord> records{first, other, second};
    HostTrust::removeRemotePeers(a, records);
    EXPECT_EQ(records, std::vector<RemotePeerRecord>{other});
}

TEST_F(HostTrustTest, RevocationRemovesTheDeviceAndItsRemoteRecords) {
    const PairedDevice a = device(1, 1);
    const PairedDevice b = device(2, 2);
    storeDevices({a, b});
    EXPECT_TRUE(trust->storeRemotePeer(endpoint(1), a));
    EXPECT_TRUE(trust->storeRemotePeer(endpoint(2), b));

    const std::optional<PairedDevice> removed =
        trust->updatePairedDevices([&](std::vector<PairedDevice>& list) { return HostTrust::removeDevice(a.id, list); });
    if (removed)
        trust->updateRemotePeers([&](std::vector<RemotePeerRecord>& list) { HostTrust::removeRemotePeers(*removed, list); });
    EXPECT_EQ(removed, a);

    EXPECT_FALSE(accepts(a.pin));
    EXPECT_TRUE(accepts(b.pin));
    trust->withLock([&](HostTrust::Locked& locked) {
        EXPECT_EQ(locked.deviceForPin(a.pin), std::nullopt);
        EXPECT_EQ(locked.remotePeerForPin(a.pin), std::nullopt);
        EXPECT_EQ(locked.remotePeers().load().size(), 1u);
        EXPECT_EQ(locked.remotePeersOfPairedDevices(), std::unordered_set<RemoteEndpointID>{endpoint(2)});
    });
}

TEST_F(HostTrustTest, RemoteRecordsAreStoredAndGivenOnlyForDevicesStillPairedAsTheyWere) {
    const PairedDevice a = device(1, 1);
    const PairedDevice b = device(2, 2);
    storeDevices({a});
    const Date before = Date::fromSystemClock(std::chrono::system_clock::now());

    EXPECT_TRUE(trust->storeRemotePeer(endpoint(7), a));
    EXPECT_FALSE(trust->storeRemotePeer(endpoint(7), a)); // nothing changed
    EXPECT_FALSE(trust->storeRemotePeer(endpoint(8), b)); // never paired
    EXPECT_FALSE(trust->storeRemotePeer(endpoint(8), device(1, 1, "Renamed"))); // paired again meanwhile
    trust->withLock([&](HostTrust::Locked& locked) {
        const std::optional<RemotePeerRecord> record = locked.remotePeerForPin(a.pin);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->endpointID, endpoint(7));
        EXPECT_EQ(record->access, std::nullopt);
        EXPECT_GE(record->learnedAt, before);
        EXPECT_LE(record->learnedAt, Date::fromSystemClock(std::chrono::system_clock::now()));
        EXPECT_EQ(locked.remotePeers().load().size(), 1u);

        // A record left behind by a device that is not paired is never handed out.
        locked.remotePeers().save({*record, RemotePeerRecord{b.pin, endpoint(8), std::nullopt, Date{1}}});
        EXPECT_EQ(locked.remotePeerForPin(b.pin), std::nullopt);
        EXPECT_EQ(locked.remotePeersOfPairedDevices(), std::unordered_set<RemoteEndpointID>{endpoint(7)});
    });
}

TEST_F(HostTrustTest, RemoteRecordsAreDatedByTheInjectedWallClock) {
    const PairedDevice a = device(1, 1);
    storeDevices({a});
    trust = std::make_shared<HostTrust>(store, clock, crypto, [] { return Date{12345}; });
    ASSERT_TRUE(trust->storeRemotePeer(endpoint(7), a));
    trust->withLock([&](HostTrust::Locked& locked) {
        EXPECT_EQ(locked.remotePeerForPin(a.pin)->learnedAt, Date{12345});
    });
}

TEST_F(HostTrustTest, TheOpenedWindowsSecretIsKeptInBytesThatWipeThemselves) {
    static_assert(std::is_same_v<decltype(HostTrust::OpenedWindow::secret), SecretBytes>,
                  "the pairing secret handed out must be wiped when released");
    const HostTrust::OpenedWindow opened = trust->openPairingWindow();
    EXPECT_EQ(opened.secret.size(), PairingInvitation::secretByteCount);
}

TEST_F(HostTrustTest, AnUnreadableListLetsNobodyInOutsideAWindowAndFailsOnlyUpdates) {
    const std::string garbage = "not json";
    store->setData(Bytes(garbage.begin(), garbage.end()), "paired-devices");
    store->setData(Bytes(garbage.begin(), garbage.end()), "remote-peers");

    EXPECT_FALSE(accepts(pin(1)));
    trust->withLock([&](HostTrust::Locked& locked) {
        EXPECT_EQ(locked.deviceForPin(pin(1)), std::nullopt);
        EXPECT_TRUE(locked.pairedDevices().empty());
        EXPECT_TRUE(locked.remotePeersOfPairedDevices().empty());
        EXPECT_THROW(locked.records().update([](std::vector<PairedDevice>& list) { return HostTrust::removeDevice(PeerID(), list); }),
                     DecodingError);
    });
    EXPECT_FALSE(trust->storeRemotePeer(endpoint(1), device(1, 1)));
    EXPECT_EQ(store->data("paired-devices"), Bytes(garbage.begin(), garbage.end())); // never repaired or emptied

    trust->openPairingWindow();
    EXPECT_TRUE(accepts(pin(1)));

    // A good device list with a damaged remote list: storing a record fails quietly.
    storeDevices({device(1, 1)});
    EXPECT_FALSE(trust->storeRemotePeer(endpoint(1), device(1, 1)));
    trust->withLock([&](HostTrust::Locked& locked) { EXPECT_EQ(locked.remotePeerForPin(pin(1)), std::nullopt); });
}

// An in-memory store that hands the processor to another thread between a read and the caller's
// next step, so an unguarded read-modify-write of a list would lose updates readily.
class YieldingSecretStore final : public SecretStore {
public:
    std::optional<Bytes> data(const std::string& key) override {
        std::optional<Bytes> stored = inner_.data(key);
        std::this_thread::yield();
        return stored;
    }
    void setData(ByteView data, const std::string& key) override { inner_.setData(data, key); }
    void removeData(const std::string& key) override { inner_.removeData(key); }

private:
    InMemorySecretStore inner_;
};

TEST_F(HostTrustTest, AdmissionAnswersStayConsistentWhileOtherThreadsChangeTheLists) {
    trust = std::make_shared<HostTrust>(std::make_shared<YieldingSecretStore>(), clock, crypto);
    const PairedDevice steady = device(1, 1);
    const PairedDevice first = device(2, 2);
    const PairedDevice second = device(3, 3);
    storeDevices({steady});

    std::atomic<bool> stop{false};
    std::atomic<int> steadyRefused{0};
    std::atomic<long> answers{0};
    std::atomic<int> lostUpdates{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                if (!accepts(steady.pin))
                    ++steadyRefused;
                (void)accepts(first.pin);
                ++answers;
            }
        });
    // Two writers changing the one stored list: without the writer lock around each read-modify-write,
    // one would sooner or later write back a list that lacks the other's device.
    auto churn = [&](const PairedDevice& phone) {
        for (int round = 0; round < 200; ++round) {
            trust->updatePairedDevices(
                [&](std::vector<PairedDevice>& list) { return HostTrust::insertPairedDevice(phone, list); });
            const std::optional<PairedDevice> removed = trust->updatePairedDevices(
                [&](std::vector<PairedDevice>& list) { return HostTrust::removeDevice(phone.id, list); });
            if (removed != phone)
                ++lostUpdates; // the other writer wrote back a list read before this insertion
        }
        trust->updatePairedDevices(
            [&](std::vector<PairedDevice>& list) { return HostTrust::insertPairedDevice(phone, list); });
    };
    std::thread firstWriter(churn, first);
    std::thread secondWriter(churn, second);
    std::thread opener([&] {
        for (int i = 0; i < 50; ++i)
            trust->openPairingWindow();
    });
    firstWriter.join();
    secondWriter.join();
    opener.join();
    stop = true;
    for (std::thread& reader : readers)
        reader.join();

    EXPECT_EQ(steadyRefused.load(), 0);
    EXPECT_EQ(lostUpdates.load(), 0);
    EXPECT_GT(answers.load(), 0);
    std::vector<PairedDevice> final = stored();
    std::sort(final.begin(), final.end(), [](const PairedDevice& l, const PairedDevice& r) { return l.id.bytes() < r.id.bytes(); });
    EXPECT_EQ(final, (std::vector<PairedDevice>{steady, first, second}));
    trust->withLock([](HostTrust::Locked& locked) { EXPECT_EQ(locked.windowGeneration(), 50u); });
}

TEST(HostTrustDefaults, OpensWindowsOnTheContinuousClockWithSystemRandomness) {
    HostTrust trust(std::make_shared<InMemorySecretStore>());
    const HostTrust::OpenedWindow first = trust.openPairingWindow();
    const HostTrust::OpenedWindow second = trust.openPairingWindow();
    EXPECT_EQ(first.secret.size(), 16u);
    EXPECT_NE(first.secret, second.secret);
    trust.withLock([&](HostTrust::Locked& locked) {
        EXPECT_TRUE(locked.acceptsPeer(pin(4)));
        const UptimeClock::time_point deadline = *locked.window().deadline();
        EXPECT_GT(deadline, locked.now());
        EXPECT_LE(deadline - locked.now(), kLifetime);
    });
}

TEST(HostTrustDeathTest, TakingTheLockAgainOnTheHoldingThreadStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HostTrust trust(std::make_shared<InMemorySecretStore>());
    EXPECT_DEATH(trust.withLock([&](HostTrust::Locked&) { trust.openPairingWindow(); }), "taken again");
    EXPECT_DEATH(trust.withLock([&](HostTrust::Locked&) { trust.withLock([](HostTrust::Locked&) {}); }), "taken again");
    EXPECT_DEATH(trust.withLock([&](HostTrust::Locked&) {
        trust.updatePairedDevices([](std::vector<PairedDevice>&) { return true; });
    }),
                 "under the trust lock");
}

// A store that tells when a key's bytes changed, and counts its reads.
class StampedSecretStore final : public SecretStore {
public:
    std::optional<Bytes> data(const std::string& key) override {
        ++reads;
        return inner_.data(key);
    }
    void setData(ByteView data, const std::string& key) override {
        inner_.setData(data, key);
        ++versions_[key];
    }
    void removeData(const std::string& key) override {
        inner_.removeData(key);
        ++versions_[key];
    }
    std::optional<std::string> changeStamp(const std::string& key) override { return std::to_string(versions_[key]); }

    std::atomic<int> reads{0};

private:
    InMemorySecretStore inner_;
    std::map<std::string, int> versions_;
};

TEST_F(HostTrustTest, ThePairedListIsReadAgainOnlyWhenTheStoredBytesChanged) {
    auto stamped = std::make_shared<StampedSecretStore>();
    trust = std::make_shared<HostTrust>(stamped, clock, crypto);
    const PairedDevice a = device(1, 1);
    const PairedDevice b = device(2, 2);
    trust->updatePairedDevices([&](std::vector<PairedDevice>& list) { return HostTrust::insertPairedDevice(a, list); });

    const int readsBefore = stamped->reads.load();
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(accepts(a.pin));
        EXPECT_FALSE(accepts(b.pin));
        trust->withLock([&](HostTrust::Locked& locked) { EXPECT_TRUE(locked.holdsDevice(a)); });
    }
    EXPECT_EQ(stamped->reads.load() - readsBefore, 1) << "the list was read for each check";

    // Another writer (the user removing the file, a restore from a backup) is noticed at once.
    const std::vector<PairedDevice> replaced{b};
    stamped->setData(encodeJsonBytes(replaced), "paired-devices");
    EXPECT_FALSE(accepts(a.pin));
    EXPECT_TRUE(accepts(b.pin));
    stamped->removeData("paired-devices");
    EXPECT_FALSE(accepts(b.pin));
}

TEST(HostTrustFileStore, HandshakesGoOnWhileAPairingWaitsForALockFileHeldElsewhere) {
    ::skarvo::testing::TemporaryDirectory temporary;
    const std::filesystem::path directory = temporary / "secrets";
    auto store = std::make_shared<FileSecretStore>(directory, std::chrono::milliseconds(600));
    HostTrust trust(store);
    const PairedDevice paired = device(1, 1);
    trust.updatePairedDevices([&](std::vector<PairedDevice>& list) { return HostTrust::insertPairedDevice(paired, list); });

    // Another holder of the lock file (flock excludes open files, so this is as good as another process).
    const int holder = ::open((directory / ".paired-devices.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    std::atomic<bool> updateFailed{false};
    const auto started = std::chrono::steady_clock::now();
    std::thread pairing([&] {
        try {
            trust.updatePairedDevices(
                [&](std::vector<PairedDevice>& list) { return HostTrust::insertPairedDevice(device(2, 2), list); });
        } catch (const SecureLinkError&) {
            updateFailed = true;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the update is waiting by now
    const auto checkStarted = std::chrono::steady_clock::now();
    const bool admitted = trust.withLock([&](HostTrust::Locked& locked) { return locked.acceptsPeer(paired.pin); });
    const auto checkTook = std::chrono::steady_clock::now() - checkStarted;
    pairing.join();
    const auto updateTook = std::chrono::steady_clock::now() - started;
    ::close(holder);

    EXPECT_TRUE(admitted);
    EXPECT_LT(checkTook, std::chrono::milliseconds(100)) << "the peer check waited for the file lock";
    EXPECT_TRUE(updateFailed) << "the update did not report the store failure";
    EXPECT_GE(updateTook, std::chrono::milliseconds(550));
    EXPECT_LT(updateTook, std::chrono::milliseconds(3000));
    EXPECT_EQ(trust.withLock([](HostTrust::Locked& locked) { return locked.pairedDevices(); }),
              std::vector<PairedDevice>{paired});
}

// An in-memory store whose writes of one key wait until the test lets them go: a slow disk, or
// another process holding the lock file, at a moment the test knows of.
class GatedSecretStore final : public SecretStore {
public:
    explicit GatedSecretStore(std::string gatedKey) : gatedKey_(std::move(gatedKey)) {}
    std::optional<Bytes> data(const std::string& key) override { return inner_.data(key); }
    void setData(ByteView data, const std::string& key) override {
        if (key == gatedKey_) {
            std::unique_lock<std::mutex> lock(mutex_);
            isWriting_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return isOpen_; });
        }
        inner_.setData(data, key);
    }
    void removeData(const std::string& key) override { inner_.removeData(key); }

    bool waitUntilWriting(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return isWriting_; });
    }
    void open() {
        const std::lock_guard<std::mutex> lock(mutex_);
        isOpen_ = true;
        changed_.notify_all();
    }

private:
    InMemorySecretStore inner_;
    std::string gatedKey_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool isWriting_ = false;
    bool isOpen_ = false;
};

TEST(HostTrustRemoteRecords, AreWrittenOutsideTheTrustLock) {
    auto store = std::make_shared<GatedSecretStore>("remote-peers");
    HostTrust trust(store);
    const PairedDevice a = device(1, 1);
    trust.updatePairedDevices([&](std::vector<PairedDevice>& list) { return HostTrust::insertPairedDevice(a, list); });

    auto learning = std::async(std::launch::async, [&] { return trust.storeRemotePeer(endpoint(1), a); });
    ASSERT_TRUE(store->waitUntilWriting(std::chrono::seconds(10)));
    // The write hangs; a peer check must not. Bounded, so a held lock fails the test instead of hanging it.
    auto check = std::async(std::launch::async, [&] {
        return trust.withLock([&](HostTrust::Locked& locked) { return locked.acceptsPeer(a.pin); });
    });
    const bool checkFinished = check.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    store->open();
    EXPECT_TRUE(checkFinished) << "the peer check waited for the write of a remote record";
    EXPECT_TRUE(check.get());
    EXPECT_TRUE(learning.get());
    trust.withLock([&](HostTrust::Locked& locked) { EXPECT_EQ(locked.remotePeerForPin(a.pin)->endpointID, endpoint(1)); });
}

TEST(HostTrustFileStore, RemoteRecordsStoredInQuickSuccessionAllReachTheFileTheLaterLast) {
    ::skarvo::testing::TemporaryDirectory temporary;
    const std::filesystem::path directory = temporary / "secrets";
    HostTrust trust(std::make_shared<FileSecretStore>(directory));
    const PairedDevice a = device(1, 1);
    const PairedDevice b = device(2, 2);
    for (const PairedDevice& phone : {a, b})
        trust.updatePairedDevices([&](std::vector<PairedDevice>& list) { return HostTrust::insertPairedDevice(phone, list); });

    // From several threads at once, then one after the other on one thread.
    std::vector<std::thread> writers;
    for (std::uint8_t fill = 10; fill < 16; ++fill)
        writers.emplace_back([&, fill] { EXPECT_TRUE(trust.storeRemotePeer(endpoint(fill), fill % 2 == 0 ? a : b)); });
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_TRUE(trust.storeRemotePeer(endpoint(20), a));
    EXPECT_TRUE(trust.storeRemotePeer(endpoint(21), a));
    EXPECT_TRUE(trust.storeRemotePeer(endpoint(22), b));

    // Read back through a store of its own, as the next run of the program would.
    const std::vector<RemotePeerRecord> onDisk =
        RecordList<RemotePeerRecord>::remotePeers(std::make_shared<FileSecretStore>(directory)).load();
    ASSERT_EQ(onDisk.size(), 2u);
    EXPECT_EQ(recordFor(onDisk, a.pin)->endpointID, endpoint(21));
    EXPECT_EQ(recordFor(onDisk, b.pin)->endpointID, endpoint(22));
}

} // namespace
} // namespace skarvo
