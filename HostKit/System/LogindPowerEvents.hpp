// LogindPowerEvents.hpp
//
// Sleep and wake as systemd-logind announces them: the PrepareForSleep signal on the system
// D-Bus, with true before the machine sleeps and false once it has woken up. Read with libdbus
// on a private connection that a worker thread of our own serves, waiting on the connection's
// socket through its io_context so that stopping the worker abandons the wait; events are posted
// to the executor given at construction.
//
// Any client on the system bus may send a signal to us, so a PrepareForSleep counts only when
// it comes from the current owner of org.freedesktop.login1, which we follow through the bus's
// NameOwnerChanged signals.
#pragma once

#include "HostKit/Executors/WorkerThread.hpp"
#include "HostKit/Platform/CallbackGate.hpp"
#include "HostKit/Platform/PowerEvents.hpp"

#include <memory>
#include <mutex>
#include <string>

struct DBusConnection;

namespace skarvo {

class LogindPowerEvents final : public PowerEvents {
public:
    static constexpr const char* kLoginManagerName = "org.freedesktop.login1";

    // True when the bus at `busAddress` (the system bus when empty) can be reached and a login
    // manager owns its name there.
    static bool isLoginManagerPresent(const std::string& busAddress = {});

    // Nothing is connected until `start`. `busAddress` is a D-Bus address such as
    // "unix:path=/run/dbus/system_bus_socket"; empty means the system bus.
    explicit LogindPowerEvents(CallbackPoster poster, std::string busAddress = {});
    ~LogindPowerEvents() override;

    LogindPowerEvents(const LogindPowerEvents&) = delete;
    LogindPowerEvents& operator=(const LogindPowerEvents&) = delete;

    // Connects and subscribes; throws PlatformError when the bus cannot be reached.
    void start(Handler onEvent) override;
    void stop() override;

private:
    struct Connection;

    void stopLocked();
    void serve(Connection& connection);

    CallbackGate gate_;
    std::string busAddress_;
    std::mutex mutex_; // start and stop against each other
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<WorkerThread> worker_;
};

// The sleep and wake source of this machine: logind's where it runs, otherwise one that never
// reports.
std::unique_ptr<PowerEvents> makeSystemPowerEvents(CallbackPoster poster);

} // namespace skarvo
