// SessionHarness.hpp
//
// A ClientSession on a real io_context (run on the test thread in short slices), a real task
// pool, an in-memory connection, an in-memory trust store and a fake uptime clock. Events and
// sent frames are read between slices, when nothing else touches them.
#pragma once

#include "HostKit/Fakes/Remote/FakeSessionTunnel.hpp"
#include "HostKit/Fakes/Services/FakeDesktopServices.hpp"
#include "HostKit/Fakes/Services/RecordingListeningBridge.hpp"
#include "HostKit/Assembly/UnavailableServices.hpp"
#include "HostKit/Session/ClientSession.hpp"
#include "HostKit/Trust/HostTrust.hpp"
#include "SecureLink/Crypto/SystemPairingCrypto.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"
#include "HostKit/Session/FakeSessionConnection.hpp"
#include "Support/FakeNanosClock.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace skarvo {

struct RecordedEvent {
    HostEvent event;
    std::optional<std::uint64_t> generation;
};

class SessionHarness {
public:
    using Clock = std::chrono::steady_clock;

    SessionHarness() {
        services.windows = catalog;
        services.pipelines = pipelines;
        services.injectors = injectors;
        services.listenings = listenings;
        services.tabGroups = tabGroups;
        services.fitter = fitter;
        services.hostName = [] { return std::string("Test Mac"); };
    }

    ~SessionHarness() {
        if (session)
            session->close();
        run(std::chrono::milliseconds(20));
        pool.join();
    }

    PairedDevice device{PeerID(PeerID::Storage{1, 2, 3}), "Phone", KeyPin(KeyPin::Storage{9, 9, 9}),
                        Date{700'000'000}};

    void storeDevice(const PairedDevice& stored) {
        trust->withLock([&](HostTrust::Locked& locked) {
            return locked.records().update(
                [&](std::vector<PairedDevice>& list) { return HostTrust::insertPairedDevice(stored, list); });
        });
    }
    void removeDevice(const PairedDevice& removed) {
        trust->withLock([&](HostTrust::Locked& locked) {
            locked.records().update([&](std::vector<PairedDevice>& list) { HostTrust::removeDevice(removed.id, list); });
            return 0;
        });
    }

    void makeSession(std::function<void(ClientSession::Parameters&)> adjust = nullptr) {
        ClientSession::Parameters parameters{strand,   connection, nullptr,         trust,    configuration,
                                             ClipboardSettings::defaultSettings, reachability, RemotePeer{},
                                             [this](const HostEvent& event, std::optional<std::uint64_t> generation) {
                                                 events.push_back({event, generation});
                                             },
                                             services, pool.get_executor(), uptime};
        if (adjust)
            adjust(parameters);
        session = ClientSession::create(std::move(parameters));
    }

    // Starts, makes TLS ready with the given pin and says hello at `version`.
    void connect(const KeyPin& pin, std::int64_t version = 15) {
        if (!session)
            makeSession();
        connection->pin = pin;
        session->start();
        run(std::chrono::milliseconds(5));
        connection->becomeReady();
        connection->feed(ControlMessage{ControlMessage::Hello{version, "Phone"}});
    }
    // A stored phone, authorised at `version`, once it heard the whole greeting.
    bool authorize(std::int64_t version = 15) {
        storeDevice(device);
        connect(device.pin, version);
        return runUntil([&] { return has(HostEvent::Kind::clientAuthorized); }) && awaitGreeting(version);
    }
    // What an authorised session sends of itself at `version`: welcome and the host's state, then
    // what it offers that the version knows of (reachability only when this harness has one). The
    // host's state is read off the strand and may come after the rest when its read is slow.
    std::vector<ControlMessage::Kind> greeting(std::int64_t version) const {
        using M = ControlMessage::Kind;
        std::vector<M> kinds{M::welcome, M::clipboardSettings, M::macAudio};
        if (reachability && version >= 14)
            kinds.push_back(M::reachability);
        if (version >= 15)
            kinds.push_back(M::remotePeer);
        return kinds;
    }
    // Runs until every message of the greeting went out, so what the test counts next are replies.
    bool awaitGreeting(std::int64_t version) {
        const std::vector<ControlMessage::Kind> expected = greeting(version);
        return runUntil([&] {
            const std::vector<ControlMessage::Kind> sent = sentKinds();
            return std::all_of(expected.begin(), expected.end(), [&](ControlMessage::Kind kind) {
                return std::count(sent.begin(), sent.end(), kind) >= std::count(expected.begin(), expected.end(), kind);
            });
        });
    }
    // A relay tunnel on `path` that carries datagrams of up to 1200 bytes and has room for 1 MiB.
    static std::shared_ptr<FakeSessionTunnel> makeTunnel(TunnelPath path = TunnelPath{TunnelPath::Kind::direct, 20}) {
        auto tunnel = std::make_shared<FakeSessionTunnel>(RemoteEndpointID(RemoteEndpointID::Storage{7, 7, 7}));
        tunnel->setMaxDatagramSize(1200);
        tunnel->setDatagramCapacity(1 << 20);
        tunnel->setPath(path);
        return tunnel;
    }
    // The same through a relay tunnel whose far end is the endpoint stored for the phone.
    bool authorizeBridged(std::shared_ptr<FakeSessionTunnel> bridge, std::int64_t version = 15) {
        storeDevice(device);
        const RemoteEndpointID endpoint = bridge->remoteEndpoint();
        trust->storeRemotePeer(endpoint, device);
        makeSession([bridge](ClientSession::Parameters& parameters) {
            parameters.tunnelLookup = [bridge] { return bridge; };
        });
        connect(device.pin, version);
        return runUntil([&] { return has(HostEvent::Kind::clientAuthorized); }) && awaitGreeting(version);
    }

    void run(std::chrono::milliseconds duration) {
        io.run_for(duration);
        if (io.stopped())
            io.restart();
    }
    // Feeds a ping and runs until its pong: every message fed before it has been handled (its
    // answer, when it has one at once, is out). The pong stays among the sent messages.
    bool roundTrip() {
        const std::uint32_t id = ++pings;
        connection->feed(ControlMessage{ControlMessage::Ping{id, 0}});
        return runUntil([&] {
            for (const ControlMessage& message : connection->sentMessages())
                if (const auto* pong = std::get_if<ControlMessage::Pong>(&message.value); pong && pong->id == id)
                    return true;
            return false;
        });
    }
    // Runs every handler that is ready, and those they make ready, until none is left; timers not
    // yet due keep waiting. What was handed to the strand before (a picture, a held send's
    // completion) is done after it however busy the machine is; work on the task pool is not.
    void runReady() {
        while (io.poll() > 0) {
        }
        io.restart();
    }
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        const auto deadline = Clock::now() + timeout;
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            run(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::vector<HostEvent::Kind> eventKinds() const {
        std::vector<HostEvent::Kind> kinds;
        for (const RecordedEvent& recorded : events)
            kinds.push_back(recorded.event.kind());
        return kinds;
    }
    bool has(HostEvent::Kind kind) const { return count(kind) > 0; }
    int count(HostEvent::Kind kind) const {
        int found = 0;
        for (const RecordedEvent& recorded : events)
            found += recorded.event.kind() == kind ? 1 : 0;
        return found;
    }
    const RecordedEvent* first(HostEvent::Kind kind) const {
        for (const RecordedEvent& recorded : events)
            if (recorded.event.kind() == kind)
                return &recorded;
        return nullptr;
    }
    bool isClosed() const { return has(HostEvent::Kind::clientDisconnected); }

    std::vector<ControlMessage::Kind> sentKinds() const {
        std::vector<ControlMessage::Kind> kinds;
        for (const ControlMessage& message : connection->sentMessages())
            kinds.push_back(message.kind());
        return kinds;
    }
    // The messages sent after the first `skip`.
    std::vector<ControlMessage> sentAfter(std::size_t skip) const {
        std::vector<ControlMessage> messages = connection->sentMessages();
        return std::vector<ControlMessage>(messages.begin() + static_cast<std::ptrdiff_t>(std::min(skip, messages.size())),
                                           messages.end());
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    asio::thread_pool pool{2};
    ClientSession::Strand strand = asio::make_strand(io);
    std::shared_ptr<FakeSessionConnection> connection = std::make_shared<FakeSessionConnection>(strand);
    std::shared_ptr<InMemorySecretStore> store = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<FakeNanosClock> continuous = std::make_shared<FakeNanosClock>(UptimeClock::time_point{std::chrono::seconds(5)});
    std::shared_ptr<HostTrust> trust = std::make_shared<HostTrust>(store, continuous);
    std::shared_ptr<FakeNanosClock> uptime = std::make_shared<FakeNanosClock>(UptimeClock::time_point{std::chrono::seconds(1)});
    std::shared_ptr<FakeWindowCatalog> catalog = std::make_shared<FakeWindowCatalog>();
    std::shared_ptr<FakeCapturePipelineFactory> pipelines = std::make_shared<FakeCapturePipelineFactory>();
    std::shared_ptr<FakeInputInjectorFactory> injectors = std::make_shared<FakeInputInjectorFactory>();
    std::shared_ptr<RecordingListeningBridgeFactory> listenings = std::make_shared<RecordingListeningBridgeFactory>();
    std::shared_ptr<FakeTabGroups> tabGroups = std::make_shared<FakeTabGroups>();
    std::shared_ptr<FakeWindowFitter> fitter = std::make_shared<FakeWindowFitter>();
    SessionServices services = unavailableSessionServices();
    HostConfiguration configuration;
    std::optional<HostReachability> reachability;
    std::shared_ptr<ClientSession> session;
    std::vector<RecordedEvent> events;
    std::uint32_t pings = 1000; // the ids of roundTrip()'s pings
};

} // namespace skarvo
