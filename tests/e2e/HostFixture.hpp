// HostFixture.hpp
//
// The real host engine in the test process, assembled as the product assembles it, listening on loopback (or on every interface when a
// test needs an address that is not loopback), with the command-line phone's client talking to
// it over TLS. What the engine owns is touched only on its main executor (`onMain`); the test
// thread waits by polling there. The fixture also keeps:
// - every event the server passes to the application, with the time it arrived;
// - a weak reference to every session the server made, so a test can see them all go;
// - an uptime clock for the handshake throttle that a test can move forward;
// - plain TCP connections from a chosen local address, for peers that never speak TLS.
#pragma once

#include "Support/HostServerTestAccess.hpp"
#include "HostKit/Fakes/FakePathMonitor.hpp"
#include "HostKit/Fakes/FakePowerEvents.hpp"
#include "HostKit/Fakes/FakeServiceAdvertiser.hpp"
#include "HostKit/Assembly/HostEngine.hpp"
#include "HostKit/Server/EngineExecutors.hpp"
#include "HostKit/Server/HostServer.hpp"
#include "HostKit/Session/ClientSession.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace skarvo::e2e {

using Clock = std::chrono::steady_clock;

// A plain TCP connection made by the test, from a chosen local IPv4 address: a peer that
// never finishes TLS, or sends noise. Closed when the object goes.
class RawConnection {
public:
    // Connects from `source` (any port) to `destination`:`port`; nothing when that fails.
    static std::optional<RawConnection> open(const std::string& source, const std::string& destination,
                                             std::uint16_t port) {
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0)
            return std::nullopt;
        RawConnection connection(descriptor);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
            ::bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            return std::nullopt;
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        if (::inet_pton(AF_INET, destination.c_str(), &remote.sin_addr) != 1 ||
            ::connect(descriptor, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0)
            return std::nullopt;
        return connection;
    }

    RawConnection(RawConnection&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    RawConnection& operator=(RawConnection&& other) noexcept {
        if (this != &other) {
            close();
            descriptor_ = std::exchange(other.descriptor_, -1);
        }
        return *this;
    }
    ~RawConnection() { close(); }

    bool send(ByteView bytes) {
        return ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // Whether the host ends the connection within `timeout`; whatever it sends first (a TLS
    // alert) is read and passed over.
    bool endsWithin(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd wait{descriptor_, POLLIN, 0};
            if (::poll(&wait, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0)
                return false;
            char chunk[4096];
            const ssize_t count = ::recv(descriptor_, chunk, sizeof chunk, 0);
            if (count <= 0)
                return true;
        }
    }

    void close() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = -1;
    }

    int descriptor() const { return descriptor_; }

private:
    explicit RawConnection(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
};

// A phone: its own identity, the name it shows, and the host it paired with.
struct TestPhone {
    LocalPeer peer;
    std::string name;
    std::optional<KnownHost> host;
};

class HostFixture : public ::testing::Test {
protected:
    struct Recorded {
        HostEvent event;
        Clock::time_point at;
    };

    void SetUp() override { startHost(); }

    void TearDown() override {
        executors.runOnMain([&] {
            if (server)
                server->stop();
        });
        // The desktop backends' own threads finish while the executors they post back to still
        // exist: a fitter job finishing after them would destroy a strand of a destroyed context.
        executors.runOnMain([&] {
            server.reset();
            services = unavailableSessionServices();
        });
        executors.stop();
    }

    // Builds and starts the server with `configuration`, `advertiser` and `hostName` as the test
    // set them, and waits for its listener's port.
    void startHost() {
        EngineBackends backends;
        backends.services = services;
        backends.services.hostName = [name = hostName] { return name; };
        backends.platform.advertiser = advertiser ? advertiser : std::make_shared<FakeServiceAdvertiser>();
        backends.platform.pathMonitor = std::make_shared<FakePathMonitor>();
        backends.platform.powerEvents = std::make_shared<FakePowerEvents>();
        backends.platform.hostName = [name = hostName] { return std::optional<std::string>(name); };
        backends.platform.uptimeClock = uptime;
        backends.sessionMade = [this](const std::shared_ptr<HostServerSession>& session) {
            const std::lock_guard lock(mutex_);
            madeSessions_.push_back(session);
        };
        executors.runOnMain([&] {
            server = assembleHostEngine(executors, configuration, hostStore, std::move(backends));
            server->setOnEvent([this](const HostEvent& event) {
                const std::lock_guard lock(mutex_);
                events_.push_back({event, Clock::now()});
            });
            server->start();
        });
        ASSERT_TRUE(waitOnMain([&] {
            if (const std::optional<asio::ip::tcp::endpoint> endpoint = server->listenerEndpoint())
                if (endpoint->port() != 0)
                    port = endpoint->port();
            return port.has_value();
        })) << "the host did not start listening";
    }

    void onMain(const std::function<void()>& work) { executors.runOnMain(work); }

    // Polls `done` on the main executor until it holds or `timeout` passes; answers `done()`.
    bool waitOnMain(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            bool result = false;
            executors.runOnMain([&] { result = done(); });
            if (result)
                return true;
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::vector<std::int64_t> sessionIDs() {
        std::vector<std::int64_t> ids;
        onMain([&] { ids = HostServerTestAccess::sessionIDs(*server); });
        return ids;
    }

    // ----- events -----

    std::vector<Recorded> events() {
        const std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t countOf(HostEvent::Kind kind) {
        const std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(
            std::count_if(events_.begin(), events_.end(), [&](const Recorded& r) { return r.event.kind() == kind; }));
    }
    bool waitForCount(HostEvent::Kind kind, std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = Clock::now() + timeout;
        while (countOf(kind) < count) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // When the `index`th event of `kind` (from 0) arrived.
    std::optional<Clock::time_point> timeOf(HostEvent::Kind kind, std::size_t index) {
        const std::lock_guard lock(mutex_);
        for (const Recorded& recorded : events_)
            if (recorded.event.kind() == kind && index-- == 0)
                return recorded.at;
        return std::nullopt;
    }

    // ----- sessions -----

    std::size_t sessionsMade() {
        const std::lock_guard lock(mutex_);
        return madeSessions_.size();
    }
    std::size_t sessionsAlive() {
        const std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(madeSessions_.begin(), madeSessions_.end(),
                                                      [](const auto& weak) { return !weak.expired(); }));
    }
    // No session registered any more (within 15 s) and every session object freed (10 s more).
    bool waitUntilNothingIsLeft() {
        if (!waitOnMain([&] { return HostServerTestAccess::sessionIDs(*server).empty(); }, std::chrono::seconds(15)))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sessionsAlive() != 0) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // ----- phones -----

    std::string openPairingWindow() {
        std::string url;
        onMain([&] { url = server->openPairingWindow(); });
        return url;
    }
    void closePairingWindow() {
        onMain([&] { server->closePairingWindow(); });
    }

    PhoneEndpoint endpoint() const { return {"127.0.0.1", *port}; }

    static TestPhone makePhone(const std::string& name) {
        InMemorySecretStore store;
        return TestPhone{LocalPeer::loadOrCreate(store, "phone"), name, std::nullopt};
    }

    // Pairs `phone` through a freshly opened pairing window and hangs up.
    void pair(TestPhone& phone) {
        const PairingInvitation invitation = PairingInvitation::fromURL(openPairingWindow());
        PhoneClient client(phone.peer, phone.name);
        phone.host = client.pair(endpoint(), invitation, Date{800'000'000});
        client.close();
    }

    // A session of a paired phone, welcomed by the host. Throws PhoneError.
    std::unique_ptr<PhoneClient> connect(const TestPhone& phone, std::optional<PhoneEndpoint> where = std::nullopt) {
        auto client = std::make_unique<PhoneClient>(phone.peer, phone.name);
        client->reconnect(where.value_or(endpoint()), *phone.host);
        return client;
    }

    // The first message that `wanted` accepts within `timeout`, passing over the others.
    static std::optional<ControlMessage> receiveFirst(PhoneClient& client,
                                                      const std::function<bool(const ControlMessage&)>& wanted,
                                                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto deadline = Clock::now() + timeout;
        while (std::optional<ControlMessage> message = client.receive(deadline))
            if (wanted(*message))
                return message;
        return std::nullopt;
    }

    // Whether a ping is answered with its pong within `timeout`.
    static bool pings(PhoneClient& client, std::uint32_t id,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        client.send(ControlMessage{ControlMessage::Ping{id, 1}});
        return receiveFirst(
                   client,
                   [id](const ControlMessage& message) {
                       const auto* pong = std::get_if<ControlMessage::Pong>(&message.value);
                       return pong && pong->id == id;
                   },
                   timeout)
            .has_value();
    }

    // The messages that arrive until the host ends the connection; nothing when it is still
    // open after `timeout`.
    static std::optional<std::vector<ControlMessage>> messagesUntilEnd(
        PhoneClient& client, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::vector<ControlMessage> messages;
        const auto deadline = Clock::now() + timeout;
        try {
            while (std::optional<ControlMessage> message = client.receive(deadline))
                messages.push_back(std::move(*message));
        } catch (const PhoneError& error) {
            if (error.kind() == PhoneError::Kind::ConnectionLost)
                return messages;
            throw;
        }
        return std::nullopt;
    }

    // The error messages among `messages`.
    static std::vector<HostError> errorsIn(const std::vector<ControlMessage>& messages) {
        std::vector<HostError> errors;
        for (const ControlMessage& message : messages)
            if (const auto* error = std::get_if<ControlMessage::Error>(&message.value))
                errors.push_back(error->error);
        return errors;
    }

    // The first IPv4 address of this machine that is up and not loopback, for checks that need
    // a peer address the throttle does not exempt.
    static std::optional<std::string> nonLoopbackIPv4() {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0)
            return std::nullopt;
        std::optional<std::string> found;
        for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK) ||
                !(entry->ifa_flags & IFF_UP))
                continue;
            char text[INET_ADDRSTRLEN] = {};
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
                found = std::string(text);
        }
        ::freeifaddrs(list);
        return found;
    }

    // Set before startHost() to change the host.
    HostConfiguration configuration = [] {
        HostConfiguration loopback;
        loopback.loopbackOnly = true;
        return loopback;
    }();
    std::shared_ptr<ServiceAdvertiser> advertiser;
    std::string hostName = "E2E Host";
    // What the sessions serve with; nothing of the desktop unless a test puts fakes in.
    SessionServices services = unavailableSessionServices();

    // The throttle's uptime clock: the steady clock, which a test may move ahead.
    struct OffsetUptimeClock final : NanosClock {
        UptimeClock::time_point now() const override {
            return UptimeClock::time_point{Clock::now().time_since_epoch() + offset.load()};
        }
        std::atomic<std::chrono::nanoseconds> offset{std::chrono::nanoseconds::zero()};
    };
    std::shared_ptr<OffsetUptimeClock> uptime = std::make_shared<OffsetUptimeClock>();

    EngineExecutors executors;
    std::shared_ptr<SecretStore> hostStore = std::make_shared<InMemorySecretStore>(); // a test may set another before SetUp
    std::shared_ptr<HostServer> server;
    std::optional<std::uint16_t> port;

private:
    std::mutex mutex_;
    std::vector<Recorded> events_;
    std::vector<std::weak_ptr<HostServerSession>> madeSessions_;
};

} // namespace skarvo::e2e
