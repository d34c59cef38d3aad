// HostilePeers.hpp
//
// What the tests of hostile and stalled peers share:
// - the bytes the process holds on its heap now (the allocator's own count, which a sanitizer's
//   quarantine of freed memory does not inflate);
// - a phone that writes and never reads, over real TLS with a small receive buffer, so what the
//   host sends it piles up on the host's side;
// - two network namespaces joined by a virtual cable, the host's listener in one and a neighbour
//   with any number of link-local addresses in the other, for floods from rotating sources;
// - plain TCP connections to an IPv6 address from a chosen source.
#pragma once

#include "HostFixture.hpp"
#include "Support/AddressSanitizer.hpp"

#include "SecureLink/TLS/TLSLink.hpp"
#include "StreamCore/Wire/ProtocolRange.hpp"
#include "StreamCore/Wire/Framing.hpp"

#include <asio/connect.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/write.hpp>

#include <fcntl.h>
#include <sched.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>

#if defined(SKARVO_ADDRESS_SANITIZER)
// The sanitizer runtime's count of live allocations (its header is not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace skarvo::e2e {

inline std::size_t liveHeapBytes() {
#if defined(SKARVO_ADDRESS_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// A paired phone that says hello and then only writes: requests go out, nothing is ever read.
class SlowReader {
public:
    SlowReader(const TestPhone& phone, std::uint16_t port, std::int64_t version = ProtocolRange::current().newest())
        : context_(TLSLink::clientParameters(phone.peer.identity, phone.host->pin)), stream_(io_, context_) {
        auto& socket = stream_.next_layer();
        socket.open(asio::ip::tcp::v4());
        socket.set_option(asio::socket_base::receive_buffer_size(16 * 1024));
        socket.connect({asio::ip::make_address("127.0.0.1"), port});
        localPort_ = socket.local_endpoint().port();
        stream_.handshake(asio::ssl::stream_base::client);
        write(ControlMessage{ControlMessage::Hello{version, phone.name}});
    }
    ~SlowReader() { stop(); }

    std::uint16_t localPort() const { return localPort_; }

    // Writes `message` over and over on a thread of its own until the host stops taking them (its
    // reading paused, the connection gone) or stop(); pings are mixed in.
    void flood(const ControlMessage& message) {
        writer_ = std::thread([this, message] {
            const Bytes request = Framing::encode(message.frame());
            for (std::uint32_t index = 0; !stopped_; ++index) {
                asio::error_code error;
                asio::write(stream_, asio::buffer(request), error);
                if (!error && index % 4 == 0)
                    asio::write(stream_, asio::buffer(Framing::encode(ControlMessage{ControlMessage::Ping{index, 1}}.frame())),
                                error);
                if (error)
                    break;
                written_ += request.size();
            }
            ended_ = true;
        });
    }
    bool writerEnded() const { return ended_; }
    std::size_t written() const { return written_; }

    // Waits until the host has taken nothing of the flood for `quiet` (its reading paused, or the
    // connection gone), at most `limit`; calls `sample` every 20 ms meanwhile. Gives how long
    // after the call the host took its last bytes, or nothing when it was still taking them.
    // How long the host's socket buffers absorb the answers before reading pauses depends on the
    // system, so this waits for the pause itself rather than a fixed time.
    std::optional<std::chrono::milliseconds> waitUntilStalled(std::chrono::milliseconds quiet,
                                                              std::chrono::milliseconds limit,
                                                              const std::function<void()>& sample) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        std::size_t seen = written_;
        auto lastTaken = start;
        while (Clock::now() - start < limit) {
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (const std::size_t now = written_; now != seen) {
                seen = now;
                lastTaken = Clock::now();
            } else if (Clock::now() - lastTaken >= quiet) {
                return std::chrono::duration_cast<std::chrono::milliseconds>(lastTaken - start);
            }
        }
        return std::nullopt;
    }

    void stop() {
        stopped_ = true;
        asio::error_code ignored;
        // Unblocks a write the host does not take.
        stream_.next_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        if (writer_.joinable())
            writer_.join();
        stream_.next_layer().close(ignored);
    }

private:
    void write(const ControlMessage& message) { asio::write(stream_, asio::buffer(Framing::encode(message.frame()))); }

    asio::io_context io_;
    asio::ssl::context context_;
    asio::ssl::stream<asio::ip::tcp::socket> stream_;
    std::uint16_t localPort_ = 0;
    std::thread writer_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> ended_{false};
    std::atomic<std::size_t> written_{0};
};

// Runs `command` (fixed text made by the test) and says whether it succeeded.
inline bool runCommand(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Two fresh network namespaces and a virtual cable between them: "host" (interface vh, address
// fe80::1) and "neighbour" (interface vn, address fe80::2 and the flood's addresses). Removed
// when it goes. A thread enters one with enter(); the fixture's own namespace is kept for
// going back.
class NamespacePair {
public:
    static constexpr const char* kHostAddress = "fe80::1";
    static constexpr const char* kPhoneAddress = "fe80::2";

    // Nothing when the namespaces cannot be made here (no privilege, no `ip`); `reason` says why.
    static std::unique_ptr<NamespacePair> make(int floodAddresses, std::string& reason) {
        auto pair = std::unique_ptr<NamespacePair>(new NamespacePair());
        const std::string h = pair->hostName_;
        const std::string n = pair->neighbourName_;
        const std::vector<std::string> setup = {
            "ip netns add " + h,
            "ip netns add " + n,
        };
        for (const std::string& command : setup)
            if (!runCommand(command)) {
                reason = "cannot make network namespaces (" + command + ")";
                return nullptr;
            }
        pair->made_ = true;
        std::ostringstream neighbour;
        neighbour << "link set lo up\nlink set vn up\naddr add " << kPhoneAddress << "/64 dev vn nodad\n";
        // The flood's addresses are deprecated (no preferred lifetime): the flood binds to them
        // itself, and the phone's connections, which let the system choose, come from fe80::2
        // instead of whichever of them happens to come first.
        for (int index = 0; index < floodAddresses; ++index)
            neighbour << "addr add " << floodAddress(index) << "/64 dev vn nodad preferred_lft 0\n";
        const std::string batchFile = "/tmp/skarvo-ns-" + std::to_string(::getpid()) + ".batch";
        std::ofstream(batchFile) << neighbour.str();
        const std::vector<std::string> wiring = {
            "ip link add vh netns " + h + " type veth peer name vn netns " + n,
            "ip -n " + h + " link set lo up",
            "ip -n " + h + " link set vh up",
            "ip -n " + h + " addr add " + std::string(kHostAddress) + "/64 dev vh nodad",
            "ip -n " + n + " -batch " + batchFile,
        };
        for (const std::string& command : wiring)
            if (!runCommand(command)) {
                std::remove(batchFile.c_str());
                reason = "cannot wire the namespaces (" + command + ")";
                return nullptr;
            }
        std::remove(batchFile.c_str());
        pair->hostFD_ = ::open(("/run/netns/" + h).c_str(), O_RDONLY | O_CLOEXEC);
        pair->neighbourFD_ = ::open(("/run/netns/" + n).c_str(), O_RDONLY | O_CLOEXEC);
        pair->originalFD_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (pair->hostFD_ < 0 || pair->neighbourFD_ < 0 || pair->originalFD_ < 0) {
            reason = "cannot open the namespaces";
            return nullptr;
        }
        // The cable needs a moment to come up on both ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return pair;
    }

    ~NamespacePair() {
        for (int fd : {hostFD_, neighbourFD_, originalFD_})
            if (fd >= 0)
                ::close(fd);
        if (made_) {
            runCommand("ip netns del " + hostName_);
            runCommand("ip netns del " + neighbourName_);
        }
    }

    // The calling thread's new sockets belong to that namespace from now on.
    bool enterHost() const { return ::setns(hostFD_, CLONE_NEWNET) == 0; }
    bool enterNeighbour() const { return ::setns(neighbourFD_, CLONE_NEWNET) == 0; }
    bool leave() const { return ::setns(originalFD_, CLONE_NEWNET) == 0; }

    static std::string floodAddress(int index) {
        char text[40];
        std::snprintf(text, sizeof text, "fe80::1:%x:%x", 0x100 + index / 256, index % 256 + 1);
        return text;
    }

private:
    NamespacePair()
        : hostName_("sk-e2e-h" + std::to_string(::getpid())), neighbourName_("sk-e2e-n" + std::to_string(::getpid())) {}

    std::string hostName_;
    std::string neighbourName_;
    bool made_ = false;
    int hostFD_ = -1;
    int neighbourFD_ = -1;
    int originalFD_ = -1;
};

// A plain TCP connection from `source` to `destination` (IPv6, both on `interfaceName`), made in
// the calling thread's namespace; -1 when it could not be made.
inline int connectIPv6(const std::string& source, const std::string& destination, const std::string& interfaceName,
                       std::uint16_t port) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const timeval patience{1, 0}; // a host that accepts nothing does not stall the flood
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    const unsigned scope = ::if_nametoindex(interfaceName.c_str());
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_scope_id = scope;
    sockaddr_in6 remote{};
    remote.sin6_family = AF_INET6;
    remote.sin6_scope_id = scope;
    remote.sin6_port = htons(port);
    if (::inet_pton(AF_INET6, source.c_str(), &local.sin6_addr) != 1 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::inet_pton(AF_INET6, destination.c_str(), &remote.sin6_addr) != 1 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace skarvo::e2e

namespace skarvo::e2e {

// A host whose listener lives in the "host" namespace of a NamespacePair, the test thread with
// it; tests skip, saying why, where the namespaces cannot be made.
class NamespacedHost : public HostFixture {
protected:
    static constexpr int kFloodAddresses = 299;

    void SetUp() override {
        std::string reason;
        namespaces = NamespacePair::make(kFloodAddresses, reason);
        if (!namespaces)
            GTEST_SKIP() << reason;
        // The neighbour reaches the host over the cable, so the listener takes every address of
        // the host's namespace (loopback alone would refuse the link-local peers outright).
        configuration.loopbackOnly = false;
        bool entered = false;
        onMain([&] { entered = namespaces->enterHost(); });
        ASSERT_TRUE(entered);
        ASSERT_TRUE(namespaces->enterHost());
        HostFixture::SetUp();
    }

    void TearDown() override {
        if (!namespaces)
            return;
        HostFixture::TearDown();
        namespaces->leave();
        namespaces.reset();
    }

    // Opens connections to the host at about `perSecond` until `running` goes false, from the
    // neighbour's rotating link-local addresses (`fromLinkLocal`) or from 127.0.0.2 to 127.0.0.9
    // in the host's namespace. Every other one sends noise, the rest stay silent; each is held
    // for half a second. Gives how many were opened, and counts them in `openedSoFar` as it goes.
    enum class FloodSource { linkLocal, loopback };
    int flood(FloodSource source, int perSecond, const std::atomic<bool>& running,
              std::atomic<int>* openedSoFar = nullptr) {
        if (!(source == FloodSource::linkLocal ? namespaces->enterNeighbour() : namespaces->enterHost()))
            return 0;
        std::deque<std::pair<Clock::time_point, int>> held;
        const auto interval = std::chrono::microseconds(1'000'000 / perSecond);
        auto next = Clock::now();
        int opened = 0;
        for (int index = 0; running; ++index) {
            int fd = -1;
            if (source == FloodSource::linkLocal) {
                fd = connectIPv6(NamespacePair::floodAddress(index % kFloodAddresses), NamespacePair::kHostAddress,
                                 "vn", *port);
            } else if (std::optional<RawConnection> raw =
                           RawConnection::open("127.0.0." + std::to_string(2 + index % 8), "127.0.0.1", *port)) {
                fd = ::dup(raw->descriptor());
            }
            if (fd >= 0) {
                ++opened;
                if (openedSoFar)
                    ++*openedSoFar;
                if (index % 2 == 1) {
                    const Bytes noise(512, static_cast<std::uint8_t>(index));
                    (void)::send(fd, noise.data(), noise.size(), MSG_NOSIGNAL);
                }
                held.emplace_back(Clock::now(), fd);
            }
            while (!held.empty() && Clock::now() - held.front().first > std::chrono::milliseconds(500)) {
                ::close(held.front().second);
                held.pop_front();
            }
            next += interval;
            std::this_thread::sleep_until(next);
        }
        for (const auto& [since, fd] : held)
            ::close(fd);
        return opened;
    }

    std::unique_ptr<NamespacePair> namespaces;
};

} // namespace skarvo::e2e
