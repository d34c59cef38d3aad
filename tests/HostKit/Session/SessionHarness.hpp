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
    // A stored phone, authorised at `version`.
    bool authorize(std::int64_t version = 15) {
        storeDevice(device);
        connect(device.pin, version);
        return runUntil([&] { return has(HostEvent::Kind::clientAuthorized); });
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
        return runUntil([&] { return has(HostEvent::Kind::clientAuthorized); });
    }

    void run(std::chrono::milliseconds duration) {
        io.run_for(duration);
        if (io.stopped())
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
};

} // namespace skarvo
