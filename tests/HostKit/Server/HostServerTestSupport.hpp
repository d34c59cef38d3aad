// HostServerTestSupport.hpp
//
// A server on real executors with fake platform services, an in-memory secret store and fake
// sessions that record what the server asks of them. Everything the server owns is touched on
// its main executor (`onMain`); the test thread waits for events by polling there.
#pragma once

#include "HostKit/Fakes/FakePathMonitor.hpp"
#include "HostKit/Fakes/FakePowerEvents.hpp"
#include "HostKit/Fakes/FakeServiceAdvertiser.hpp"
#include "HostKit/Server/EngineExecutors.hpp"
#include "HostKit/Server/HostServer.hpp"
#include "SecureLink/Identity/RecordList.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace skarvo::test {

// Records the server's calls; they arrive on the main executor.
struct FakeSession final : HostServerSession {
    explicit FakeSession(HostServerSessionParameters parameters) : parameters(std::move(parameters)) {}

    void start() override { ++starts; }
    void close() override { ++closes; }
    void replace() override { ++replaces; }
    void evict() override { ++evicts; }
    void applyClipboardSettings(const ClipboardSettings& settings) override { clipboard.push_back(settings); }
    void updateReachability(const MacReachability& reachability) override { reachabilities.push_back(reachability); }
    void updateRemotePeer(const RemotePeer& peer) override { remotePeers.push_back(peer); }

    // Reports an event as a session does, from outside the main executor.
    void report(const HostEvent& event, std::optional<std::uint64_t> generation = std::nullopt) {
        parameters.onEvent(event, generation);
    }

    HostServerSessionParameters parameters;
    int starts = 0;
    int closes = 0;
    int replaces = 0;
    int evicts = 0;
    std::vector<ClipboardSettings> clipboard;
    std::vector<MacReachability> reachabilities;
    std::vector<RemotePeer> remotePeers;
};

class HostServerFixture : public ::testing::Test {
protected:
    using Clock = std::chrono::steady_clock;

    struct Recorded {
        HostEvent event;
        Clock::time_point at;
    };

    static HostConfiguration defaultConfiguration() {
        HostConfiguration configuration;
        return configuration;
    }

    void TearDown() override {
        if (server)
            onMain([&] { server->stop(); });
        onMain([&] {
            server.reset();
            sessions.clear();
            realAdvertiser.reset();
        });
        executors.stop();
    }

    void makeServer(HostConfiguration configuration = defaultConfiguration()) {
        HostServerPlatform platform;
        platform.advertiser = realAdvertiser ? realAdvertiser : std::shared_ptr<ServiceAdvertiser>(advertiser);
        platform.pathMonitor = pathMonitor;
        platform.powerEvents = powerEvents;
        platform.interfaceAddresses = [this] { return interfaces; };
        platform.hostName = [this] { return hostName; };
        platform.uptimeSeconds = [this] { return uptime; };
        platform.makeSession = [this](HostServerSessionParameters parameters) -> std::shared_ptr<HostServerSession> {
            if (sessionFactory)
                return sessionFactory(std::move(parameters));
            auto session = std::make_shared<FakeSession>(std::move(parameters));
            sessions.push_back(session);
            return session;
        };
        onMain([&] {
            server = HostServer::create(executors, configuration, store, platform, remoteTransport);
            server->setOnEvent([this](const HostEvent& event) {
                std::lock_guard lock(eventsMutex);
                events.push_back({event, Clock::now()});
            });
        });
    }

    void start() {
        onMain([&] { server->start(); });
    }

    template <class Work> void onMain(Work&& work) { executors.runOnMain(std::forward<Work>(work)); }

    // Polls `done` on the main executor until it holds or `timeout` passes.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            bool holds = false;
            onMain([&] { holds = done(); });
            if (holds)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::vector<Recorded> recorded() {
        std::lock_guard lock(eventsMutex);
        return events;
    }

    std::vector<Recorded> recorded(HostEvent::Kind kind) {
        std::vector<Recorded> matching;
        for (const Recorded& entry : recorded())
            if (entry.event.kind() == kind)
                matching.push_back(entry);
        return matching;
    }

    std::size_t count(HostEvent::Kind kind) { return recorded(kind).size(); }

    bool waitForCount(HostEvent::Kind kind, std::size_t wanted,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return waitUntil([&] { return count(kind) >= wanted; }, timeout);
    }

    void clearEvents() {
        std::lock_guard lock(eventsMutex);
        events.clear();
    }

    HostState state() {
        HostState copy;
        onMain([&] { copy = server->state(); });
        return copy;
    }

    // Admits a connection claimed to come from `address` (the socket itself is never opened).
    void admit(Bytes address, bool isBridged = false) {
        onMain([&] {
            server->accept({executors.makeSessionStrand(), asio::ip::tcp::socket(executors.networkContext()),
                            std::move(address), std::nullopt},
                           isBridged);
        });
    }

    EngineExecutors executors;
    std::shared_ptr<InMemorySecretStore> store = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<FakeServiceAdvertiser> advertiser = std::make_shared<FakeServiceAdvertiser>();
    std::shared_ptr<ServiceAdvertiser> realAdvertiser; // used instead of the fake when set
    std::shared_ptr<FakePathMonitor> pathMonitor = std::make_shared<FakePathMonitor>();
    std::shared_ptr<FakePowerEvents> powerEvents = std::make_shared<FakePowerEvents>();
    // Read and written on the main executor only.
    std::vector<InterfaceAddress> interfaces;
    std::optional<std::string> hostName = "test-host";
    double uptime = 1000;
    std::vector<std::shared_ptr<FakeSession>> sessions;
    // Given to the server when set: a relay transport, and real sessions instead of FakeSessions.
    std::shared_ptr<RemoteHostTransport> remoteTransport;
    HostServerSessionFactory sessionFactory;
    std::shared_ptr<HostServer> server;

    std::mutex eventsMutex;
    std::vector<Recorded> events;
};

inline Bytes ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) { return Bytes{a, b, c, d}; }

inline InterfaceAddress interfaceAddress(const std::string& name, const std::string& address) {
    InterfaceAddress entry;
    entry.interface = name;
    entry.address = *IPAddress::parse(address);
    entry.isUp = true;
    return entry;
}

} // namespace skarvo::test
