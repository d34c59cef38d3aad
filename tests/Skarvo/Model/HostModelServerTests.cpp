// HostModelServerTests.cpp
//
// The model's server control over a fake engine: building and starting, stopping and starting
// again, every event and what it does to the status, the problem and the pairing phase, the
// advertisement check on the fake clock, and the notifications only on change.
#include "ModelFakes.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

namespace skarvo {
namespace {

using Property = HostModel::Property;
using namespace std::chrono_literals;

// Drives HostModel over a fake engine and a fake scheduler, so every step happens when the test
// asks for it. A test sets up the rig, starts the model, then changes the fake engine's state and
// emits events. An event is only posted until the scheduler runs it, and the model then reads the
// engine's state anew, so a state change has to come before its event. The rig also counts
// notifications per property, which shows whether a step changed anything.
PairedDevice device(std::string_view name) {
    // Numbers the devices through the first byte of the ID, so that two devices made in one test
    // differ even with equal names.
    static std::uint8_t next = 0;
    PeerID::Storage id{};
    id[0] = ++next;
    return PairedDevice(PeerID(id), name, KeyPin(KeyPin::Storage{}), Date{1000});
}

// Expands to one event per index, each holding a default-constructed alternative of the variant,
// in the variant's order.
template <std::size_t... I> std::vector<HostEvent> allEventKinds(std::index_sequence<I...>) {
    return {HostEvent{std::variant_alternative_t<I, decltype(HostEvent::value)>{}}...};
}
std::vector<HostEvent> allEventKinds() {
    // Builds the indices from 0 to kindCount - 1, so a new event kind joins the list without a
    // change here.
    return allEventKinds(std::make_index_sequence<HostEvent::kindCount>{});
}

class HostModelServer : public ::testing::Test {
protected:
    void startListening() {
        model = rig.makeModel();
        model->start();
        // The fake engine has a port as soon as it starts, so the model is listening without any
        // event.
        ASSERT_EQ(model->status(), ServerStatus::listening());
    }
    void emit(const HostEvent& event) {
        rig.engine().emit(event);
        // Emitting only posts the event; this delivers it to the model on the test's thread.
        rig.scheduler->runPosted();
    }

    // Declared before the model so that it outlives it: members are destroyed in reverse order.
    ModelRig rig;
    std::unique_ptr<HostModel> model;
};

TEST_F(HostModelServer, StartBuildsTheEngineWithTheStoredSettingsAndStartsIt) {
    // Stored before the model starts, because the settings go into the configuration the engine is
    // built with.
    rig.settings->setValue(kListeningPortKey, 8080);
    rig.settings->setValue(kClipboardHostToPhoneKey, "everyCopy");
    startListening();
    ASSERT_EQ(rig.engines.size(), 1u);
    const HostConfiguration& configuration = rig.engine().configuration;
    EXPECT_EQ(configuration.preferredPort, 8080);
    EXPECT_FALSE(configuration.peerToPeer);
    EXPECT_FALSE(configuration.includesOffScreenWindows);
    // Only the direction from host to phone was stored; the true comes from the default for the
    // missing key.
    EXPECT_EQ(configuration.clipboard, (ClipboardSettings{true, ClipboardSettings::HostToPhone::everyCopy}));
    EXPECT_EQ(rig.engine().calls.start, 1);
    EXPECT_EQ(model->host(), rig.engine().state());
    EXPECT_EQ(model->remoteStatus(), RemoteStatus::unsupported());
}

// Only whole numbers from 1 to 65535 count. 65536 would turn into 0 and -1 into 65535 if simply
// cut to 16 bits, so the range has to be checked first; the text "8080" and the fraction 80.5 are
// refused for their type.
TEST_F(HostModelServer, StoredListeningPortGivesAPreferredPortOnlyWithinTheRange) {
    const std::vector<std::pair<nlohmann::json, std::optional<std::uint16_t>>> cases = {
        {0, std::nullopt}, {-1, std::nullopt}, {65536, std::nullopt}, {8080, 8080},
        {65535, 65535},    {1, 1},             {"8080", std::nullopt}, {80.5, std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        MemorySettingsStore settings;
        settings.setValue(kListeningPortKey, stored);
        EXPECT_EQ(storedPreferredPort(settings), expected) << stored;
    }
    EXPECT_EQ(storedPreferredPort(MemorySettingsStore()), std::nullopt);
}

TEST_F(HostModelServer, AMissingPermissionLeavesTheEngineBuiltButWaiting) {
    // Screen recording is the one still missing.
    rig.permissions->grants = {Permission::accessibility};
    // Runs on the new engine before the model reads it, so the device must show up although the
    // engine is never started here.
    rig.prepareEngine = [](FakeEngine& engine) { engine.mutableState().pairedDevices = {device("Old Phone")}; };
    model = rig.makeModel();
    model->start();
    EXPECT_EQ(model->status(), ServerStatus::waitingForPermissions());
    ASSERT_EQ(rig.engines.size(), 1u);
    EXPECT_EQ(rig.engine().calls.start, 0);
    ASSERT_TRUE(model->host());
    EXPECT_EQ(model->host()->pairedDevices.size(), 1u);

    // Granted between two ticks: the next tick starts the engine, the one after ends the watch.
    rig.scheduler->advance(1s);
    EXPECT_EQ(rig.engine().calls.start, 0);
    rig.permissions->grants.insert(Permission::screenRecording);
    rig.scheduler->advance(1s);
    EXPECT_EQ(rig.engine().calls.start, 1);
    EXPECT_EQ(model->status(), ServerStatus::listening());
    EXPECT_EQ(model->grantedPermissions().size(), 2u);
    // The watch ends one tick after the start, and no timer may stay behind.
    rig.scheduler->advance(1s);
    EXPECT_EQ(rig.scheduler->pendingTimers(), 0u);
    EXPECT_EQ(rig.engines.size(), 1u);
}

TEST_F(HostModelServer, AnEngineThatCannotBeBuiltShowsKeychainUnreadableAndIsTriedAgain) {
    rig.buildFailure = "keychain item unreadable";
    model = rig.makeModel();
    model->start();
    // The text of the build failure becomes the detail of the status.
    EXPECT_EQ(model->status(), ServerStatus::failed(ServerFailure::keychainUnreadable, "keychain item unreadable"));
    EXPECT_FALSE(model->hasEngine());
    EXPECT_FALSE(model->host());

    rig.buildFailure.reset();
    model->startServer();
    EXPECT_EQ(model->status(), ServerStatus::listening());
    // The failed attempt left no engine behind, so the one counted here comes from the second try.
    EXPECT_EQ(rig.engines.size(), 1u);
}

TEST_F(HostModelServer, AStartThatThrowsKeepsTheEngineForTheNextStart) {
    rig.prepareEngine = [](FakeEngine& engine) { engine.startFailure = "Address already in use"; };
    model = rig.makeModel();
    model->start();
    EXPECT_EQ(model->status(), ServerStatus::failed(ServerFailure::listenerUnavailable, "Address already in use"));
    // Clears the failure on the same engine object, which works only because the model kept it.
    rig.engine().startFailure.reset();
    model->startServer();
    EXPECT_EQ(model->status(), ServerStatus::listening());
    EXPECT_EQ(rig.engines.size(), 1u);
    // The start that threw counts as well: one failed, one successful.
    EXPECT_EQ(rig.engine().calls.start, 2);
}

TEST_F(HostModelServer, StartingWithoutAPortYetWaitsForTheListeningEvent) {
    // Without a port at start the engine resembles one whose listener is not ready yet.
    rig.prepareEngine = [](FakeEngine& engine) { engine.portOnStart.reset(); };
    model = rig.makeModel();
    model->start();
    EXPECT_EQ(model->status(), ServerStatus::starting());
    // No port may be stored before the real one is known.
    EXPECT_FALSE(rig.settings->value(kListeningPortKey));
    // Set before the event, because the model refreshes its host from the engine's state when the
    // event arrives.
    rig.engine().mutableState().port = 51234;
    emit(HostEvent{HostEvent::Listening{51234}});
    EXPECT_EQ(model->status(), ServerStatus::listening());
    EXPECT_EQ(rig.settings->value(kListeningPortKey), nlohmann::json(51234));
}

TEST_F(HostModelServer, StopKeepsTheEngineAndStartReusesItWithoutEverStayingAwake) {
    startListening();
    model->openPairingWindow(); // no window info: stays nil
    rig.engine().pairingWindow = PairingWindowInfo{"skarvo://pair?x", Date{100}};
    model->openPairingWindow();
    // Listening starts the five-second advertisement check, so there is a timer for stop() to
    // cancel; the zero pending timers below depend on it.
    emit(HostEvent{HostEvent::Listening{47000}});
    ASSERT_TRUE(model->pairing());
    model->stop();
    EXPECT_EQ(model->status(), ServerStatus::stopped());
    EXPECT_FALSE(model->pairing());
    EXPECT_EQ(rig.scheduler->pendingTimers(), 0u);
    EXPECT_EQ(rig.engine().calls.stop, 1);
    ASSERT_TRUE(model->host());
    // The host stays visible after a stop, with its paired devices, but without a port.
    EXPECT_FALSE(model->host()->port);

    model->startServer();
    EXPECT_EQ(model->status(), ServerStatus::listening());
    EXPECT_EQ(rig.engines.size(), 1u);
    EXPECT_FALSE(rig.stayAwake->everEnabled());
}

TEST_F(HostModelServer, EveryEventDoesWhatItsRowSaysAndRefreshesHost) {
    const PairedDevice phone = device("Phone");
    struct Row {
        HostEvent event;
        ServerStatus status;
        std::optional<HostProblem> problem;
        std::optional<PairingPhase> pairing; // from `waiting`
    };
    const PairingPhase waiting = PairingPhase::waiting(PairingWindowInfo{"skarvo://pair?x", Date{100}});
    // The problem every row starts with. A row that expects it again says that its event leaves
    // problems alone, and one that expects none says that its event clears them.
    const HostProblem earlier{HostProblem::MalformedData{}};
    const std::vector<Row> rows = {
        {HostEvent{HostEvent::Listening{47000}}, ServerStatus::listening(), earlier, waiting},
        {HostEvent{HostEvent::ListenerFailed{"Network is down"}},
         ServerStatus::failed(ServerFailure::listenerFailed, "Network is down"), earlier, std::nullopt},
        {HostEvent{HostEvent::ClientRefused{HostHandshakeRefusal::versionMismatch(9)}}, ServerStatus::listening(),
         HostProblem{HostProblem::DeviceOutdated{"device protocol 9, this computer 11\u201315"}}, waiting},
        {HostEvent{HostEvent::ClientRefused{HostHandshakeRefusal{HostHandshakeRefusal::NotPaired{}}}},
         ServerStatus::listening(), earlier, waiting},
        {HostEvent{HostEvent::DevicePaired{phone}}, ServerStatus::listening(), earlier, PairingPhase::paired(phone)},
        {HostEvent{HostEvent::PairingFailed{PairingFailure::wrongProof()}}, ServerStatus::listening(), earlier,
         PairingPhase::failed(PairingFailure::wrongProof())},
        {HostEvent{HostEvent::PairingWindowExpired{}}, ServerStatus::listening(), earlier, PairingPhase::expired()},
        {HostEvent{HostEvent::MalformedData{"bad"}}, ServerStatus::listening(), HostProblem{HostProblem::MalformedData{}},
         waiting},
        {HostEvent{HostEvent::StreamStarted{}}, ServerStatus::listening(), std::nullopt, waiting},
        {HostEvent{HostEvent::StreamFollowedTab{}}, ServerStatus::listening(), std::nullopt, waiting},
        {HostEvent{HostEvent::CaptureStopped{"window closed"}}, ServerStatus::listening(),
         HostProblem{HostProblem::CaptureStopped{"window closed"}}, waiting},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(toString(row.event.kind()));
        // Every row starts from a new rig, so neither an engine nor a notification count carries
        // over.
        rig = ModelRig();
        rig.prepareEngine = [](FakeEngine& engine) {
            // Has to equal the window inside the waiting phase above, since phases are compared by
            // value.
            engine.pairingWindow = PairingWindowInfo{"skarvo://pair?x", Date{100}};
        };
        startListening();
        // Puts the model in the waiting phase, without which the pairing events would have nothing
        // to change.
        model->openPairingWindow();
        emit(HostEvent{HostEvent::MalformedData{"earlier"}});
        rig.engine().mutableState().isAdvertised = true; // a state change each event must carry over
        emit(row.event);
        EXPECT_EQ(model->status(), row.status);
        EXPECT_EQ(model->problem(), row.problem);
        EXPECT_EQ(model->pairing(), row.pairing);
        ASSERT_TRUE(model->host());
        EXPECT_TRUE(model->host()->isAdvertised);
    }
}

TEST_F(HostModelServer, TheOtherEventsOnlyRefreshHost) {
    // The kinds with an effect of their own, covered by the table above or, for
    // advertisementChanged, by the visibility test.
    const std::set<HostEvent::Kind> withRows = {
        HostEvent::Kind::listening,         HostEvent::Kind::advertisementChanged, HostEvent::Kind::listenerFailed,
        HostEvent::Kind::clientRefused,     HostEvent::Kind::devicePaired,         HostEvent::Kind::pairingFailed,
        HostEvent::Kind::pairingWindowExpired, HostEvent::Kind::malformedData,     HostEvent::Kind::streamStarted,
        HostEvent::Kind::streamFollowedTab, HostEvent::Kind::captureStopped,
    };
    const std::vector<HostEvent> events = allEventKinds();
    ASSERT_EQ(events.size(), HostEvent::kindCount);
    int others = 0;
    for (const HostEvent& event : events) {
        if (withRows.count(event.kind()))
            continue;
        ++others;
        SCOPED_TRACE(toString(event.kind()));
        rig = ModelRig();
        startListening();
        rig.engine().pairingWindow = PairingWindowInfo{"skarvo://pair?x", Date{100}};
        model->openPairingWindow();
        emit(HostEvent{HostEvent::MalformedData{"earlier"}});
        // A copy, taken after the set-up has notified each of the three properties at least once,
        // so that at() below finds them.
        const auto before = rig.notified;
        // Changes the engine's state so that a missing refresh would show up in the comparison of
        // host.
        rig.engine().mutableState().stream = HostStreamInfo{};
        emit(event);
        EXPECT_EQ(model->status(), ServerStatus::listening());
        EXPECT_EQ(model->problem(), HostProblem{HostProblem::MalformedData{}});
        EXPECT_EQ(model->pairing()->kind(), PairingPhase::Kind::waiting);
        EXPECT_EQ(model->host(), rig.engine().state());
        // Equal values are not enough: the counts show that nothing was set and set back in
        // between.
        EXPECT_EQ(rig.count(Property::status), before.at(Property::status));
        EXPECT_EQ(rig.count(Property::problem), before.at(Property::problem));
        EXPECT_EQ(rig.count(Property::pairing), before.at(Property::pairing));
    }
    // With the 11 kinds above this makes 32. A new event kind raises the number and fails here
    // until someone decides whether it needs a row.
    EXPECT_EQ(others, 21);
}

TEST_F(HostModelServer, PairingEventsWithoutAShownWindowOrAfterTheOutcomeChangeNothing) {
    startListening();
    // No window is open yet, so even a successful pairing must not bring up a phase.
    emit(HostEvent{HostEvent::DevicePaired{device("Phone")}});
    emit(HostEvent{HostEvent::PairingFailed{PairingFailure::expired()}});
    emit(HostEvent{HostEvent::PairingWindowExpired{}});
    EXPECT_FALSE(model->pairing());

    rig.engine().pairingWindow = PairingWindowInfo{"skarvo://pair?x", Date{100}};
    for (const HostEvent& outcome : {HostEvent{HostEvent::DevicePaired{device("Phone")}},
                                     HostEvent{HostEvent::PairingFailed{PairingFailure::wrongProof()}}}) {
        // On the second pass this starts from the outcome of the first, so it also covers opening
        // a window again after one has ended.
        model->openPairingWindow();
        emit(outcome);
        const std::optional<PairingPhase> after = model->pairing();
        // A late expiry must not replace the outcome the user is looking at.
        emit(HostEvent{HostEvent::PairingWindowExpired{}});
        EXPECT_EQ(model->pairing(), after);
    }
}

TEST_F(HostModelServer, OpeningThePairingWindowNeedsAListeningEngine) {
    struct Case {
        std::string_view status;
        std::function<void(ModelRig&)> prepare;
        bool starts;
    };
    // Each case brings the model into one state that is not listening; the first is never started
    // at all.
    const std::vector<Case> cases = {
        {"stopped", [](ModelRig&) {}, false},
        {"waitingForPermissions", [](ModelRig& rig) { rig.permissions->grants = {}; }, true},
        {"starting", [](ModelRig& rig) { rig.prepareEngine = [](FakeEngine& engine) { engine.portOnStart.reset(); }; },
         true},
        {"failed", [](ModelRig& rig) { rig.prepareEngine = [](FakeEngine& engine) { engine.startFailure = "no"; }; },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        rig = ModelRig();
        c.prepare(rig);
        model = rig.makeModel();
        if (c.starts)
            model->start();
        // Makes sure the preparation really led to the named state, or the checks below would
        // prove nothing.
        EXPECT_EQ(toString(model->status().kind()), c.status);
        model->openPairingWindow();
        EXPECT_FALSE(model->pairing());
        // The model must refuse by itself, without asking the engine. In the stopped case there is
        // no engine and the loop does nothing.
        for (const auto& engine : rig.engines)
            EXPECT_EQ(engine->calls.openPairingWindow, 0);
    }
}

TEST_F(HostModelServer, OpenAndCloseThePairingWindow) {
    startListening();
    const PairingWindowInfo info{"skarvo://pair?secret", Date{220}};
    rig.engine().pairingWindow = info;
    model->openPairingWindow();
    EXPECT_EQ(model->pairing(), PairingPhase::waiting(info));
    // The host is refreshed as part of opening, without waiting for an event.
    EXPECT_EQ(model->host()->pairing, info);
    model->closePairingWindow();
    EXPECT_FALSE(model->pairing());
    EXPECT_EQ(rig.engine().calls.closePairingWindow, 1);
    // Closing refreshes it in the same way.
    EXPECT_FALSE(model->host()->pairing);
}

TEST_F(HostModelServer, AFailedUnpairIsAProblemUntilTheNextStream) {
    startListening();
    const PairedDevice phone = device("Kitchen Phone");
    rig.engine().revokeFailure = "Permission denied";
    model->unpair(phone);
    // The engine is asked even though the call then fails, and by the device's ID, not its name.
    ASSERT_EQ(rig.engine().calls.revoked, std::vector<PeerID>{phone.id});
    EXPECT_EQ(model->problem(), (HostProblem{HostProblem::RevokeFailed{"Kitchen Phone", "Permission denied"}}));
    // A started stream clears the old problem, so the second unpair below begins without one.
    emit(HostEvent{HostEvent::StreamStarted{}});
    EXPECT_FALSE(model->problem());

    rig.engine().revokeFailure.reset();
    model->unpair(phone);
    EXPECT_FALSE(model->problem());
}

TEST_F(HostModelServer, VisibilityFollowsTheAdvertisementOnTheFakeClock) {
    startListening();
    EXPECT_EQ(model->networkVisibility(), NetworkVisibility::checking);
    emit(HostEvent{HostEvent::Listening{47000}});
    // One millisecond short of the limit: 4999 + 1 = 5000 ms is when the check gives up.
    rig.scheduler->advance(4999ms);
    EXPECT_EQ(model->networkVisibility(), NetworkVisibility::checking);
    rig.scheduler->advance(1ms);
    EXPECT_EQ(model->networkVisibility(), NetworkVisibility::probablyHidden);

    // The event alone would not do, as the host is read from the engine's state.
    rig.engine().mutableState().isAdvertised = true;
    emit(HostEvent{HostEvent::AdvertisementChanged{true}});
    EXPECT_EQ(model->networkVisibility(), NetworkVisibility::visible);

    rig.engine().mutableState().isAdvertised = false;
    emit(HostEvent{HostEvent::AdvertisementChanged{false}});
    EXPECT_EQ(model->networkVisibility(), NetworkVisibility::checking);
    // Losing the advertisement starts a new wait of the full five seconds; the time spent visible
    // does not count.
    rig.scheduler->advance(5s);
    EXPECT_EQ(model->networkVisibility(), NetworkVisibility::probablyHidden);

    // Listening again while listening: no status notification, the port written again and the
    // check restarted.
    rig.settings->removeValue(kListeningPortKey);
    const int statusNotes = rig.count(Property::status);
    emit(HostEvent{HostEvent::Listening{47000}});
    EXPECT_EQ(rig.count(Property::status), statusNotes);
    EXPECT_EQ(rig.settings->value(kListeningPortKey), nlohmann::json(47000));
    EXPECT_EQ(model->networkVisibility(), NetworkVisibility::checking);

    model->stop();
    EXPECT_EQ(model->networkVisibility(), NetworkVisibility::notListening);
    // Well past the five seconds: a check that survived stop() would have reported by now.
    rig.scheduler->advance(10s);
    EXPECT_FALSE(model->advertisementOverdue());
}

TEST_F(HostModelServer, EventsFromTheEngineThreadWaitForTheOwnersThread) {
    startListening();
    std::thread engineThread([&] { rig.engine().emit(HostEvent{HostEvent::MalformedData{"x"}}); });
    // Joined before the check, so the event has surely been posted and only its delivery is
    // outstanding.
    engineThread.join();
    EXPECT_FALSE(model->problem());
    rig.scheduler->runPosted();
    EXPECT_EQ(model->problem(), HostProblem{HostProblem::MalformedData{}});

    // Once the model is gone, its posted events and timers do nothing.
    emit(HostEvent{HostEvent::Listening{47000}});
    // Posted but not run, so it is still queued when the model is destroyed; the event before it
    // left the advertisement timer pending.
    rig.engine().emit(HostEvent{HostEvent::MalformedData{"late"}});
    const std::shared_ptr<FakeEngine> engine = rig.engines.back();
    model.reset();
    // The queued call still runs and is counted, but it must notice that the model is gone and not
    // touch it.
    EXPECT_EQ(rig.scheduler->runPosted(), 1u);
    // Passes the point at which the advertisement check would have fired.
    rig.scheduler->advance(10s);
}

TEST_F(HostModelServer, WritesNotifyOnlyOnChange) {
    startListening();
    const auto before = rig.notified;
    emit(HostEvent{HostEvent::MalformedData{"one"}});
    // The problem carries no text, so "one" and "two" give equal values and the second is no
    // change.
    emit(HostEvent{HostEvent::MalformedData{"two"}});
    emit(HostEvent{HostEvent::Stats{}});
    // Nothing may have notified about problems yet, in which case the map has no such key and at()
    // would throw.
    EXPECT_EQ(rig.count(Property::problem), before.count(Property::problem) ? before.at(Property::problem) + 1 : 1);
    // The engine's state did not change, so neither did host.
    EXPECT_EQ(rig.count(Property::host), before.at(Property::host));
    // Now the state does differ, so the same kind of event leads to exactly one notification.
    rig.engine().mutableState().isAdvertised = true;
    emit(HostEvent{HostEvent::Stats{}});
    EXPECT_EQ(rig.count(Property::host), before.at(Property::host) + 1);
}

} // namespace
} // namespace skarvo
