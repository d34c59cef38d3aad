// reconnect.cpp
//
// bench_reconnect: how long a paired phone takes from starting to reconnect to holding the
// host's `welcome`, against the real host engine in this process on loopback, its pairing store
// in files as the host application keeps it (in a temporary folder), beside the floor: a bare
// TLS 1.3 exchange over OpenSSL's blocking calls, P-256 certificates on both ends with each end
// pinning the other's key (the same OpenSSL contexts and peer check the two ends use), no-delay
// sockets on both ends, and one request and answer of exactly the bytes of this phone's hello
// and the host's welcome, each written once. The same round trips as a reconnect: TCP, the one
// of TLS 1.3, then the hello and its welcome. Both keep their contexts between connections, as a
// phone does; the phone's figure also shows one built per connection (a new phone object each
// time), as the command-line phone did before it kept them.
// The three alternate connection by connection, so a load that comes and goes falls on all, and
// each starts with the host holding no session.
//
//   bench_reconnect [count]   (default 300 connections each)
#include "HostKit/Assembly/HostEngine.hpp"
#include "HostKit/Fakes/FakePathMonitor.hpp"
#include "HostKit/Fakes/FakePowerEvents.hpp"
#include "HostKit/Fakes/FakeServiceAdvertiser.hpp"
#include "HostKit/Server/EngineExecutors.hpp"
#include "HostKit/Server/HostServer.hpp"
#include "SecureLink/Stores/InMemorySecretStore.hpp"
#include "SecureLink/Stores/KeychainSecretStore.hpp"
#include "StreamCore/Wire/Framing.hpp"
#include "SecureLink/TLS/TLSLink.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace skarvo;
using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double loadAverage() {
    double load = -1;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = -1;
        std::fclose(file);
    }
    return load;
}

void noDelay(int descriptor) {
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The floor's server: accepts, completes TLS, reads one request and answers it, closes.
class BareServer {
public:
    BareServer(const DeviceIdentity& identity, const KeyPin& clientPin, std::size_t answerBytes)
        : context_(TLSLink::hostParameters(identity, [clientPin](const KeyPin& pin) { return pin == clientPin; })),
          answerBytes_(answerBytes) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~BareServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    void serve() {
        while (!stopping_) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            noDelay(connection);
            SSL* ssl = SSL_new(context_.native_handle());
            SSL_set_fd(ssl, connection);
            std::array<char, 512> request{};
            if (SSL_accept(ssl) == 1 && SSL_read(ssl, request.data(), static_cast<int>(request.size())) > 0) {
                const std::vector<char> answer(answerBytes_);
                SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
            }
            SSL_free(ssl);
            ::close(connection);
        }
    }

    asio::ssl::context context_;
    std::size_t answerBytes_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// One floor exchange: connect, TLS (the client context kept), a request, its answer.
bool bareExchange(SSL_CTX* context, std::uint16_t port, std::size_t requestBytes) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    noDelay(descriptor);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool answered = false;
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, descriptor);
        const std::vector<char> request(requestBytes);
        std::array<char, 512> answer{};
        answered = SSL_connect(ssl) == 1 && SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0 &&
                   SSL_read(ssl, answer.data(), static_cast<int>(answer.size())) > 0;
        SSL_free(ssl);
    }
    ::close(descriptor);
    return answered;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;

    char folder[] = "/tmp/bench_reconnect.XXXXXX";
    if (!::mkdtemp(folder)) {
        std::fprintf(stderr, "bench_reconnect: no temporary folder for the host's pairing store\n");
        return 1;
    }
    const std::filesystem::path storeFolder(folder);
    struct RemoveFolder {
        std::filesystem::path folder;
        ~RemoveFolder() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } removeFolder{storeFolder};

    // The host's sessions, to start each contestant once the last one is gone.
    std::mutex sessionsMutex;
    std::vector<std::weak_ptr<HostServerSession>> sessions;

    EngineExecutors executors;
    std::shared_ptr<HostServer> server;
    HostConfiguration configuration;
    configuration.loopbackOnly = true;
    executors.runOnMain([&] {
        EngineBackends backends;
        backends.services.hostName = [] { return std::string("Bench Host"); };
        backends.platform.advertiser = std::make_shared<FakeServiceAdvertiser>();
        backends.platform.pathMonitor = std::make_shared<FakePathMonitor>();
        backends.platform.powerEvents = std::make_shared<FakePowerEvents>();
        backends.platform.hostName = [] { return std::optional<std::string>("Bench Host"); };
        backends.sessionMade = [&](const std::shared_ptr<HostServerSession>& session) {
            const std::lock_guard lock(sessionsMutex);
            sessions.push_back(session);
        };
        server = assembleHostEngine(executors, configuration, std::make_shared<KeychainSecretStore>("skarvo", storeFolder),
                                    std::move(backends));
        server->start();
    });
    std::optional<std::uint16_t> port;
    for (int tries = 0; tries < 500 && !port; ++tries) {
        executors.runOnMain([&] {
            if (const auto endpoint = server->listenerEndpoint(); endpoint && endpoint->port() != 0)
                port = endpoint->port();
        });
        if (!port)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!port) {
        std::fprintf(stderr, "bench_reconnect: the host did not start listening\n");
        return 1;
    }
    const PhoneEndpoint endpoint{"127.0.0.1", *port};

    InMemorySecretStore phoneStore;
    const LocalPeer phone = LocalPeer::loadOrCreate(phoneStore, "phone");
    std::string invitationURL;
    executors.runOnMain([&] { invitationURL = server->openPairingWindow(); });
    KnownHost host = [&] {
        PhoneClient pairing(phone, "Bench Phone");
        KnownHost paired = pairing.pair(endpoint, PairingInvitation::fromURL(invitationURL), Date{800'000'000});
        pairing.close();
        return paired;
    }();

    const DeviceIdentity bareHost = DeviceIdentity::generate("bare host");
    const DeviceIdentity barePhone = DeviceIdentity::generate("bare phone");
    // The floor's request and answer: the bytes of the hello this phone sends and of the welcome
    // it gets.
    const std::size_t helloBytes =
        Framing::encode(ControlMessage{ControlMessage::Hello{ProtocolRange::current().newest(), "Bench Phone"}}.frame()).size();
    const std::size_t welcomeBytes =
        Framing::encode(ControlMessage{ControlMessage::Welcome{ProtocolRange::current().newest(), "Bench Host"}}.frame()).size();
    BareServer bare(bareHost, barePhone.pin(), welcomeBytes);
    asio::ssl::context bareClient = TLSLink::clientParameters(barePhone, bareHost.pin());

    std::printf("load average %.2f, %d connections each\n", loadAverage(), count);
    PhoneClient client(phone, "Bench Phone");
    std::vector<double> kept, fresh, floor;
    const std::array<std::function<void()>, 3> contestants = {
        [&] {
            const Clock::time_point start = Clock::now();
            client.reconnect(endpoint, host);
            kept.push_back(millisSince(start));
            client.close();
        },
        [&] {
            const Clock::time_point start = Clock::now();
            PhoneClient another(phone, "Bench Phone");
            another.reconnect(endpoint, host);
            fresh.push_back(millisSince(start));
            another.close();
        },
        [&] {
            const Clock::time_point start = Clock::now();
            if (!bareExchange(bareClient.native_handle(), bare.port(), helloBytes))
                std::abort();
            floor.push_back(millisSince(start));
        },
    };
    // Each contestant starts once the host has let go of the last phone's session: its teardown
    // would otherwise fall on whichever contestant comes next, the floor more often than not.
    const auto settle = [&] {
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < giveUp) {
            {
                const std::lock_guard lock(sessionsMutex);
                std::erase_if(sessions, [](const std::weak_ptr<HostServerSession>& made) { return made.expired(); });
                if (sessions.empty())
                    return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    try {
        for (int round = 0; round < count; ++round)
            for (std::size_t turn = 0; turn < contestants.size(); ++turn) {
                settle();
                contestants[(turn + static_cast<std::size_t>(round)) % contestants.size()]();
            }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_reconnect: %s\n", error.what());
        return 1;
    }
    const double floorP50 = percentile(floor, 0.5);
    std::printf("  bare TLS 1.3 exchange (floor)          p50 %.3f ms  p95 %.3f ms\n", floorP50,
                percentile(floor, 0.95));
    std::printf("  reconnect -> welcome, contexts kept    p50 %.3f ms  p95 %.3f ms  p50 / floor %.2f\n",
                percentile(kept, 0.5), percentile(kept, 0.95), percentile(kept, 0.5) / floorP50);
    std::printf("  reconnect -> welcome, a new phone each p50 %.3f ms  p95 %.3f ms  p50 / floor %.2f\n",
                percentile(fresh, 0.5), percentile(fresh, 0.95), percentile(fresh, 0.5) / floorP50);
    std::printf("RATIO reconnect -> welcome / floor, contexts kept: p50 %.3f, p95 %.3f\n",
                percentile(kept, 0.5) / floorP50, percentile(kept, 0.95) / percentile(floor, 0.95));
    std::printf("load average %.2f at the end\n", loadAverage());

    executors.runOnMain([&] { server->stop(); });
    executors.runOnMain([&] { server.reset(); });
    executors.stop();
    return 0;
}
