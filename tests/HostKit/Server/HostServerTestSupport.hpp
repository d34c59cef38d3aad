// HostServerTestSupport.hpp
//
// A server on real executors with fake platform services, an in-memory secret store and fake
// sessions that record what the server asks of them. Everything the server owns is touched on
// its main executor (`onMain`); the test thread waits for events by polling there. Connections
// are real loopback connections, which admission sees as coming from whatever address the test
// claims for them; the uptime clock is a fake the test moves, and the timers are a fake too when
// the test asks for them.
#pragma once

#include "HostKit/Fakes/FakePathMonitor.hpp"
#include "HostKit/Fakes/FakePowerEvents.hpp"
#include "HostKit/Fakes/FakeServiceAdvertiser.hpp"
#include "FakeMainTimers.hpp"
#include "Support/FakeNanosClock.hpp"
#include "HostKit/Server/EngineExecutors.hpp"
#include "HostKit/Server/HostServer.hpp"
#include "SecureLink/Identity/RecordList.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <thread>
#include <atomic>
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
    void updateReachability(const HostReachability& reachability) override { reachabilities.push_back(reachability); }
    void updateRemotePeer(const RemotePeer& peer) override { remotePeers.push_back(peer); }
    bool hasPeerSpoken() const override { return spoken; }

    // Reports an event as a session does, from outside the main executor.
    void report(const HostEvent& event, std::optional<std::uint64_t> generation = std::nullopt) {
        parameters.onEvent(event, generation);
    }

    HostServerSessionParameters parameters;
    int starts = 0;
    int closes = 0;
    int replaces = 0;
    int evicts = 0;
    std::atomic<bool> spoken{false}; // the peer sent something; the test sets it
    std::vector<ClipboardSettings> clipboard;
    std::vector<HostReachability> reachabilities;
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
        platform.uptimeClock = uptime;
        if (fakeTimers)
            platform.makeTimer = fakeTimers->factory();
        platform.addressOf = [this](const asio::ip::tcp::endpoint& remote) {
            std::lock_guard lock(addressesMutex);
            const auto claimed = claimedAddresses.find(remote.port());
            const Bytes address = claimed != claimedAddresses.end() ? claimed->second : admissionAddress(remote);
            admittedAddresses[remote.port()] = address;
            return address;
        };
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

    // Connects to the listener from loopback, with admission seeing `address` as the peer's,
    // and waits until the server has admitted or refused the connection.
    void admit(Bytes address) {
        std::optional<asio::ip::tcp::endpoint> listener;
        onMain([&] { listener = server->listenerEndpoint(); });
        ASSERT_TRUE(listener) << "the server is not listening";
        auto client = std::make_unique<asio::ip::tcp::socket>(clientIO);
        client->open(asio::ip::tcp::v4());
        client->bind({asio::ip::address_v4::loopback(), 0});
        const std::uint16_t port = client->local_endpoint().port();
        {
            std::lock_guard lock(addressesMutex);
            claimedAddresses[port] = std::move(address);
        }
        client->connect({asio::ip::address_v4::loopback(), listener->port()});
        clients.push_back(std::move(client));
        ASSERT_TRUE(waitUntil([&] { return admittedAddress(port).has_value(); })) << "the connection was not taken";
    }

    // The address admission saw for the connection from this loopback port.
    std::optional<Bytes> admittedAddress(std::uint16_t port) {
        std::lock_guard lock(addressesMutex);
        const auto found = admittedAddresses.find(port);
        if (found == admittedAddresses.end())
            return std::nullopt;
        return found->second;
    }

    // Moves the uptime clock.
    void advanceUptime(std::chrono::nanoseconds by) { uptime->advance(by); }

    EngineExecutors executors;
    std::shared_ptr<InMemorySecretStore> store = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<FakeServiceAdvertiser> advertiser = std::make_shared<FakeServiceAdvertiser>();
    std::shared_ptr<ServiceAdvertiser> realAdvertiser; // used instead of the fake when set
    std::shared_ptr<FakePathMonitor> pathMonitor = std::make_shared<FakePathMonitor>();
    std::shared_ptr<FakePowerEvents> powerEvents = std::make_shared<FakePowerEvents>();
    // Read and written on the main executor only.
    std::vector<InterfaceAddress> interfaces;
    std::optional<std::string> hostName = "test-host";
    std::shared_ptr<FakeNanosClock> uptime = std::make_shared<FakeNanosClock>(UptimeClock::time_point{std::chrono::seconds(1'000)});
    // Given to the server when set before makeServer().
    std::shared_ptr<FakeMainTimers> fakeTimers;
    std::vector<std::shared_ptr<FakeSession>> sessions;
    // Given to the server when set: a relay transport, and real sessions instead of FakeSessions.
    std::shared_ptr<RemoteHostTransport> remoteTransport;
    HostServerSessionFactory sessionFactory;
    std::shared_ptr<HostServer> server;

    std::mutex eventsMutex;
    std::vector<Recorded> events;

    asio::io_context clientIO;
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> clients;
    std::mutex addressesMutex;
    std::map<std::uint16_t, Bytes> claimedAddresses;  // by the client's loopback port
    std::map<std::uint16_t, Bytes> admittedAddresses; // what admission saw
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
