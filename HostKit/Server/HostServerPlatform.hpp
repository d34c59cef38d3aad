// HostServerPlatform.hpp
//
// The system services the server reaches, gathered in one value so the application passes the
// Linux backends and tests pass fakes. A missing service (null pointer, empty function) means
// the machine has none: nothing is advertised, no path or power report ever comes, and so on.
#pragma once

#include "HostKit/Platform/NetworkLink.hpp"
#include "HostKit/Platform/PathMonitor.hpp"
#include "HostKit/Platform/PowerEvents.hpp"
#include "HostKit/Platform/ServiceAdvertiser.hpp"
#include "HostKit/Server/MainTimer.hpp"
#include "HostKit/Session/HostServerSession.hpp"
#include "StreamCore/Common/Bytes.hpp"
#include "StreamCore/Common/Date.hpp"
#include "StreamCore/Common/WallClock.hpp"
#include "StreamCore/Network/InterfaceAddress.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

struct HostServerPlatform {
    // Announces the listener. Its reports must arrive on the server's main executor.
    std::shared_ptr<ServiceAdvertiser> advertiser;
    // Network path changes, reported on the main executor.
    std::shared_ptr<PathMonitor> pathMonitor;
    // Sleep and wake, reported on the main executor.
    std::shared_ptr<PowerEvents> powerEvents;
    // The machine's interface addresses (by default the system's).
    std::function<std::vector<InterfaceAddress>()> interfaceAddresses;
    // The machine's name as users know it, or nothing (by default the system's host name).
    std::function<std::optional<std::string>()> hostName;
    // The uptime clock, for the handshake throttle (by default MonotonicClock). Read on the
    // main executor.
    std::shared_ptr<const NanosClock> uptimeClock;
    // The wall-clock date (by default the system clock): the invitation's expiry, and the date
    // the trust policy stores with a phone's relay endpoint. Read from any thread.
    WallClock wallClock;
    // The pairing window's clock, handed to the trust policy (by default the continuous clock).
    // Read from any thread.
    std::shared_ptr<const NanosClock> trustClock;
    // The server's timers (by default steady-clock timers on its main executor).
    MainTimerFactory makeTimer;
    // The address admission keys an accepted connection by, from its remote endpoint (by
    // default `admissionAddress`).
    std::function<Bytes(const asio::ip::tcp::endpoint& remote)> addressOf;
    // The machine's network interfaces as the kernel describes them, for telling peer-to-peer
    // links apart (see PeerToPeerLinks; by default none, and links are judged by their names).
    std::function<std::vector<NetworkLink>()> networkLinks;
    // The name of the interface a connection from `peer` to the host's address `local` came in
    // on; none when the system cannot tell (the default), and the arrival is judged by `local`.
    std::function<std::optional<std::string>(const asio::ip::address& local, const asio::ip::address& peer)>
        arrivalLink;
    // Builds the session for an accepted connection. Required.
    HostServerSessionFactory makeSession;
    // Chores of neighbouring services at start and stop; empty when there are none: put back
    // windows an earlier run left fitted to a phone, unmute speakers muted while sound went to a
    // phone, put back windows still fitted to a phone, stop typing what phones sent before their
    // streams stopped.
    std::function<void()> restoreWindowsAfterPreviousRun;
    std::function<void()> endTemporaryMutes;
    std::function<void()> restoreFittedWindows;
    std::function<void()> stopQueuedInput;

    // Every empty clock, listing and hook above replaced by the system's, the timers by
    // steady timers on `mainExecutor`.
    HostServerPlatform withSystemDefaults(const asio::any_io_executor& mainExecutor) const;
};

// The address bytes of an endpoint as admission sees them: 4 bytes for IPv4 (also when it
// reached a dual-stack socket as ::ffff:a.b.c.d), 16 for IPv6.
Bytes admissionAddress(const asio::ip::tcp::endpoint& endpoint);

// The system's host name (gethostname), or nothing when it has none.
std::optional<std::string> systemHostName();

} // namespace skarvo
