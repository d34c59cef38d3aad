// HostModelEngineTests.cpp
//
// The model over the real host engine, as the application assembles it, listening on loopback
// with its settings and keychain store in a temporary folder, and the command-line phone's
// client pairing with the URL the model shows. The engine's timers and pairing clock are fakes
// the test moves on the engine's thread; the model's owner thread is the test's, whose time the
// test moves too.
#include "HostKit/Assembly/UnavailableServices.hpp"
#include "HostKit/Fakes/FakePathMonitor.hpp"
#include "HostKit/Fakes/FakePowerEvents.hpp"
#include "HostKit/Fakes/FakeServiceAdvertiser.hpp"
#include "HostKit/System/JsonFileSettingsStore.hpp"
#include "Support/PlatformTestSupport.hpp"
#include "HostKit/Server/FakeMainTimers.hpp"
#include "ModelFakes.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"
#include "SecureLink/Stores/KeychainSecretStore.hpp"
#include "SecureLink/Stores/SecureLinkError.hpp"
#include "Skarvo/Linux/AssembledEngine.hpp"
#include "Skarvo/Model/AppValues.hpp"
#include "Support/FakeNanosClock.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace skarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The keychain store, made read-only on demand: writes and removals then fail as a store on a
// read-only disk does.
class SwitchableStore final : public SecretStore {
public:
    explicit SwitchableStore(std::shared_ptr<SecretStore> inner) : inner_(std::move(inner)) {}

    // Reads pass in read-only mode too, so the engine can still load what was stored before the
    // switch.
    std::optional<Bytes> data(const std::string& key) override { return inner_->data(key); }
    void setData(ByteView data, const std::string& key) override {
        // Checked before the inner store is called, so a refused write leaves the old value
        // untouched.
        refuseWhenReadOnly("write " + key);
        inner_->setData(data, key);
    }
    void removeData(const std::string& key) override {
        refuseWhenReadOnly("remove " + key);
        inner_->removeData(key);
    }

    // Atomic because the test sets it on its own thread while the engine may be using the store on
    // another.
    std::atomic<bool> readOnly{false};

protected:
    // The exclusion is the inner store's own. Read-only mode does not refuse it; only a write or
    // removal made inside the body fails.
    void runExclusively(const std::string& key, const std::function<void()>& body) override {
        inner_->withExclusiveAccess(key, body);
    }

private:
    void refuseWhenReadOnly(const std::string& what) const {
        // For a removal the message reads "remove", the key, then ": Read-only file system"; the
        // unpair test looks for that last part in the problem shown to the user.
        if (readOnly)
            throw SecureLinkError::file(what + ": Read-only file system");
    }
    std::shared_ptr<SecretStore> inner_;
};

Date now() { return Date::fromSystemClock(std::chrono::system_clock::now()); }

// Joins the real model, engine, settings file and keychain store, and replaces the network, power
// and time sources with fakes. Two threads take part: the engine works on its own, and the model
// changes when the test's thread runs the rig's scheduler. That is why tests wait with runUntil()
// for whatever the engine reports. The two flags have to be set before startListening(), which
// builds the engine.
class HostModelWithEngine : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "skarvo-model-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        settings = std::make_shared<JsonFileSettingsStore>(root / "config" / "skarvo" / "settings.json");
        store = std::make_shared<SwitchableStore>(
            std::make_shared<KeychainSecretStore>(pairingKeychainService(), root / "data"));
    }

    void TearDown() override {
        // The model goes first because it uses the engines, and the folder last because the
        // settings and the store live in it.
        model.reset();
        engines.clear();
        fs::remove_all(root);
    }

    void makeModel() {
        // Starts from the rig's fake parts and replaces only the settings and the engine factory.
        HostModelParts parts = rig.parts();
        parts.settings = settings;
        parts.makeEngine = [this](HostConfiguration configuration) -> std::shared_ptr<Engine> {
            // The factory captures the fixture and reads the flags when the model calls it, not
            // when the factory is made.
            configuration.loopbackOnly = loopbackOnly;
            EngineBackends backends;
            backends.services = unavailableSessionServices();
            backends.services.hostName = [] { return std::string("Model Host"); };
            backends.platform.hostName = [] { return std::optional<std::string>("Model Host"); };
            // With realAdvertiser set, the advertiser is left as EngineBackends has it.
            if (!realAdvertiser)
                backends.platform.advertiser = std::make_shared<FakeServiceAdvertiser>();
            backends.platform.pathMonitor = std::make_shared<FakePathMonitor>();
            backends.platform.powerEvents = std::make_shared<FakePowerEvents>();
            // Timers and the pairing clock are separate fakes, so a test that lets time pass has
            // to move both.
            backends.platform.makeTimer = timers->factory();
            backends.platform.trustClock = trustClock;
            auto engine = std::make_shared<AssembledEngine>(std::move(configuration), store, std::move(backends));
            // Kept so that tests can reach the engine and count how often the model built one.
            engines.push_back(engine);
            return engine;
        };
        model = std::make_unique<HostModel>(std::move(parts));
    }

    // Runs the scheduler until the condition holds and returns false on timeout. Without this,
    // news from the engine thread never reaches the model.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        return rig.scheduler->runUntil(done, timeout);
    }

    void startListening() {
        makeModel();
        model->start();
        // The listening event may or may not have arrived by now, so both states are accepted
        // here.
        const ServerStatus::Kind kind = model->status().kind();
        EXPECT_TRUE(kind == ServerStatus::Kind::starting || kind == ServerStatus::Kind::listening)
            << toString(kind);
        ASSERT_TRUE(runUntil([&] {
            // Waits for the port too, because endpoint() dereferences it unchecked.
            return model->status() == ServerStatus::listening() && model->host() && model->host()->port;
        })) << toString(model->status().kind());
    }

    // Call only while the host has a port, as after startListening().
    PhoneEndpoint endpoint() const { return {"127.0.0.1", *model->host()->port}; }
    // The store lives only for this call, so each call creates a new identity instead of loading
    // an earlier one.
    static LocalPeer newPhone() {
        InMemorySecretStore phoneStore;
        return LocalPeer::loadOrCreate(phoneStore, "phone");
    }
    // Only valid while the pairing phase is waiting; in any other phase the pointer behind it is
    // null.
    const PairingWindowInfo& waitingWindow() const {
        return model->pairing()->as<PairingPhase::Waiting>()->info;
    }
    // Pairs a new phone named `name` with the URL the model shows.
    PairedDevice pairPhone(const std::string& name) {
        model->openPairingWindow();
        EXPECT_EQ(model->pairing()->kind(), PairingPhase::Kind::waiting);
        PhoneClient phone(newPhone(), name);
        // Blocks the test's thread while the engine answers on its own. The model still shows the
        // waiting phase until runUntil() below delivers the outcome.
        phone.pair(endpoint(), PairingInvitation::fromURL(waitingWindow().url), now());
        phone.close();
        EXPECT_TRUE(runUntil([&] { return model->pairing()->kind() == PairingPhase::Kind::paired; }));
        return model->pairing()->as<PairingPhase::Paired>()->device;
    }

    fs::path root;
    ModelRig rig;
    std::shared_ptr<JsonFileSettingsStore> settings;
    std::shared_ptr<SwitchableStore> store;
    std::shared_ptr<test::FakeMainTimers> timers = std::make_shared<test::FakeMainTimers>();
    std::shared_ptr<FakeNanosClock> trustClock = std::make_shared<FakeNanosClock>(UptimeClock::time_point{std::chrono::seconds(1)});
    bool loopbackOnly = true;
    bool realAdvertiser = false;
    std::vector<std::shared_ptr<AssembledEngine>> engines;
    // Declared last, so it is also destroyed before the engines and the rig it uses.
    std::unique_ptr<HostModel> model;
};

TEST_F(HostModelWithEngine, StartsListeningStoresThePortAndRestartsTheSameEngine) {
    startListening();
    const std::uint16_t port = *model->host()->port;
    // A second store opened on the same path shows that the port reached the file and not just the
    // first store's memory.
    EXPECT_EQ(JsonFileSettingsStore(settings->path()).value(kListeningPortKey), nlohmann::json(port));
    EXPECT_FALSE(model->host()->hostID == PeerID());

    model->stop();
    // Stopping takes effect before stop() returns, so no runUntil() is needed; starting again does
    // need one.
    EXPECT_EQ(model->status(), ServerStatus::stopped());
    EXPECT_FALSE(model->host()->port);
    model->startServer();
    ASSERT_TRUE(runUntil([&] { return model->status() == ServerStatus::listening() && model->host()->port; }));
    // Still one engine: the restart must reuse it instead of calling the factory again.
    EXPECT_EQ(engines.size(), 1u);
    EXPECT_FALSE(rig.stayAwake->everEnabled());
}

TEST_F(HostModelWithEngine, PairsAPhoneWithTheShownURLAndUnpairsIt) {
    startListening();
    ::testing::internal::CaptureStderr();
    model->openPairingWindow();
    ASSERT_TRUE(model->pairing());
    // Copied, because the phase that holds it is replaced once the phone has paired.
    const PairingWindowInfo window = waitingWindow();
    EXPECT_TRUE(window.url.starts_with("skarvo-pair://"));
    // The window lasts 120 seconds; the 5 seconds of tolerance absorb the time between opening it
    // and reading the clock here.
    EXPECT_NEAR(window.expiresAt.secondsSinceReferenceDate - now().secondsSinceReferenceDate, 120.0,
                5.0);

    PhoneClient phone(newPhone(), "Model Phone");
    phone.pair(endpoint(), PairingInvitation::fromURL(window.url), now());
    ASSERT_TRUE(runUntil([&] { return model->pairing()->kind() == PairingPhase::Kind::paired; }));
    const PairedDevice device = model->pairing()->as<PairingPhase::Paired>()->device;
    EXPECT_EQ(device.name, "Model Phone");
    phone.close();
    // Waited for separately, because the list of devices is part of the host state and not of the
    // pairing phase.
    ASSERT_TRUE(runUntil([&] { return model->host()->pairedDevices.size() == 1; }));

    model->closePairingWindow();
    EXPECT_FALSE(model->pairing());
    // The invitation, and its secret, never reach the log.
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Takes everything after "secret=", whose length is the 7 added here.
    const std::string secretText = window.url.substr(window.url.find("secret=") + 7);
    EXPECT_EQ(log.find(secretText), std::string::npos);
    EXPECT_EQ(log.find("skarvo-pair:"), std::string::npos);
    // The device is gone from the host state when unpair() returns, without waiting for an event.
    model->unpair(device);
    EXPECT_FALSE(model->problem());
    EXPECT_TRUE(model->host()->pairedDevices.empty());
}

TEST_F(HostModelWithEngine, AnUnpairTheStoreRefusesIsAProblemAndKeepsTheDevice) {
    startListening();
    const PairedDevice device = pairPhone("Kept Phone");
    // Switched only after pairing, which itself has to write the device to the store.
    store->readOnly = true;
    model->unpair(device);
    ASSERT_TRUE(model->problem());
    const auto* failed = model->problem()->as<HostProblem::RevokeFailed>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->deviceName, "Kept Phone");
    EXPECT_NE(failed->detail.find("Read-only file system"), std::string::npos) << failed->detail;
    // The device must stay listed: it is still in the store, so dropping it here would show an
    // unpairing that did not happen.
    ASSERT_EQ(model->host()->pairedDevices.size(), 1u);
    EXPECT_EQ(model->host()->pairedDevices[0].id, device.id);
}

TEST_F(HostModelWithEngine, AWrongProofFailsTheAttempt) {
    startListening();
    model->openPairingWindow();
    const PairingInvitation shown = PairingInvitation::fromURL(waitingWindow().url);
    // Host ID and pin are the real ones and only the secret is made up, so the attempt fails at
    // the proof and not earlier.
    const PairingInvitation guessed(shown.hostID(), shown.hostPin(), Bytes(PairingInvitation::secretByteCount, 7));
    PhoneClient phone(newPhone(), "Guessing Phone");
    EXPECT_ANY_THROW(phone.pair(endpoint(), guessed, now()));
    ASSERT_TRUE(runUntil([&] { return model->pairing()->kind() == PairingPhase::Kind::failed; }));
    EXPECT_EQ(model->pairing(), PairingPhase::failed(PairingFailure::wrongProof()));
}

TEST_F(HostModelWithEngine, TheWindowRunningOutShowsExpired) {
    startListening();
    model->openPairingWindow();
    ASSERT_EQ(model->pairing()->kind(), PairingPhase::Kind::waiting);
    // Runs on the engine's thread, where the timers and the clock are used. The clock moves before
    // the timers, so a timer that fires already sees the window's 120 seconds as over:
    // 121'000'000'000 ns is 121 s.
    engines.back()->runOnEngine([&] {
        trustClock->advance(std::chrono::nanoseconds(121'000'000'000));
        timers->advance(121s);
    });
    ASSERT_TRUE(runUntil([&] { return model->pairing()->kind() == PairingPhase::Kind::expired; }));
    EXPECT_FALSE(model->host()->pairing);
}

TEST_F(HostModelWithEngine, APhoneSpeakingAnOldProtocolIsShownAsOutdated) {
    startListening();
    model->openPairingWindow();
    // The range 9 to 9 has no version in common with the host's 11 to 15, so the handshake is
    // refused before any pairing.
    PhoneClient old(newPhone(), "Old Phone", ProtocolRange(9, 9));
    EXPECT_ANY_THROW(old.pair(endpoint(), PairingInvitation::fromURL(waitingWindow().url), now()));
    ASSERT_TRUE(runUntil([&] { return model->problem().has_value(); }));
    EXPECT_EQ(model->problem(), (HostProblem{HostProblem::DeviceOutdated{"device protocol 9, this computer 11\u201315"}}));
}

// The pipeline's status is that of grep, so this is true only if the reply contains the text
// looked for. A missing dbus-send or an absent service gives no match and therefore false.
bool avahiIsRunning() {
    return std::system("dbus-send --system --print-reply --dest=org.freedesktop.Avahi / "
                       "org.freedesktop.Avahi.Server.GetState 2>/dev/null | grep -q 'int32 2'") == 0;
}

TEST_F(HostModelWithEngine, VisibleWhileAvahiAdvertisesTheHost) {
    SKARVO_REQUIRE_SERVICE(avahiIsRunning(), "avahi-daemon on the system bus");
    // Advertising needs a host that is not bound to loopback alone, and both flags count only if
    // set before the engine is built.
    loopbackOnly = false;
    realAdvertiser = true;
    startListening();
    EXPECT_TRUE(runUntil([&] { return model->networkVisibility() == NetworkVisibility::visible; }))
        << toString(model->networkVisibility());
}

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedEnvironment {
public:
    // Keeps the name's pointer without copying it, so the name has to outlive the object; a string
    // literal does.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* saved = std::getenv(name))
            previous_ = saved;
        ::setenv(name, value.c_str(), 1);
    }
    // Tells a variable that was unset from one that was empty: the first is removed again, the
    // second gets its empty value back.
    ~ScopedEnvironment() {
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

TEST_F(HostModelWithEngine, WithoutAvahiTheHostIsProbablyHiddenAfterFiveSeconds) {
    // No system bus for the advertiser to reach: Avahi is as good as stopped.
    const ScopedEnvironment noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (root / "no-bus").string());
    loopbackOnly = false;
    realAdvertiser = true;
    startListening();
    EXPECT_EQ(model->networkVisibility(), NetworkVisibility::checking);
    // Gives the advertiser real time to report without moving the fake clock: 300 ms and the 4900
    // ms below would already pass five seconds, yet the model must still be checking. Only 4900 +
    // 100 ms of fake time ends the check.
    rig.scheduler->runUntil([] { return false; }, 300ms); // whatever the advertiser reports
    rig.scheduler->advance(4900ms);
    EXPECT_EQ(model->networkVisibility(), NetworkVisibility::checking);
    rig.scheduler->advance(100ms);
    EXPECT_EQ(model->networkVisibility(), NetworkVisibility::probablyHidden);
    EXPECT_FALSE(model->host()->isAdvertised);
    // The engine goes before the variable comes back.
    model.reset();
    // TearDown would be too late for this, since noBus is destroyed when the test body ends,
    // before TearDown runs.
    engines.clear();
}

} // namespace
} // namespace skarvo
