// LogindPowerEvents.cpp
//
// The connection is driven by hand (a wait on its socket, a read that does not block, dispatch)
// rather than with a timed read loop, so `stop` ends the wait at once instead of waiting out a
// timeout. Only the worker touches the connection while it serves; `start` and `stop` touch it
// before the worker has it and after the worker has ended.
#include "HostKit/System/LogindPowerEvents.hpp"

#include "HostKit/Platform/PlatformError.hpp"

#include <asio/posix/stream_descriptor.hpp>

#include <dbus/dbus.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace skarvo {
namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManagerInterface = "org.freedesktop.login1.Manager";
constexpr int kCallTimeoutMilliseconds = 5000;

struct DBusErrorHolder {
    DBusError error;
    DBusErrorHolder() { dbus_error_init(&error); }
    ~DBusErrorHolder() { dbus_error_free(&error); }
    DBusErrorHolder(const DBusErrorHolder&) = delete;
    DBusErrorHolder& operator=(const DBusErrorHolder&) = delete;
    bool isSet() const { return dbus_error_is_set(&error); }
    std::string message() const { return error.message != nullptr ? error.message : "unknown D-Bus error"; }
};

struct ConnectionCloser {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using ConnectionHandle = std::unique_ptr<DBusConnection, ConnectionCloser>;

std::string describeBus(const std::string& address) {
    return address.empty() ? std::string("the system bus") : "the bus at " + address;
}

ConnectionHandle openBus(const std::string& address) {
    dbus_threads_init_default();
    DBusErrorHolder error;
    DBusConnection* raw = nullptr;
    if (address.empty()) {
        raw = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error.error);
    } else {
        raw = dbus_connection_open_private(address.c_str(), &error.error);
        if (raw != nullptr && !dbus_bus_register(raw, &error.error)) {
            ConnectionCloser()(raw);
            raw = nullptr;
        }
    }
    if (raw == nullptr)
        throw PlatformError::unavailable("cannot connect to " + describeBus(address) + ": " + error.message());
    // A private connection to the system bus would otherwise end the whole process when the
    // bus goes away.
    dbus_connection_set_exit_on_disconnect(raw, FALSE);
    return ConnectionHandle(raw);
}

// The unique name owning `name`, or empty when nobody owns it.
std::string nameOwner(DBusConnection* connection, const char* name) {
    DBusMessage* call = dbus_message_new_method_call(kBusName, "/org/freedesktop/DBus", kBusName, "GetNameOwner");
    if (call == nullptr)
        throw PlatformError::unavailable("out of memory building a D-Bus call");
    dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusErrorHolder error;
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, kCallTimeoutMilliseconds, &error.error);
    dbus_message_unref(call);
    if (reply == nullptr)
        return {}; // org.freedesktop.DBus.Error.NameHasNoOwner
    const char* owner = nullptr;
    std::string result;
    if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID) && owner != nullptr)
        result = owner;
    dbus_message_unref(reply);
    return result;
}

bool hasSender(DBusMessage* message, const std::string& expected) {
    const char* sender = dbus_message_get_sender(message);
    return !expected.empty() && sender != nullptr && expected == sender;
}

} // namespace

struct LogindPowerEvents::Connection {
    ConnectionHandle bus;
    // Borrows the bus's socket; made and destroyed on the worker, which it must not outlive.
    std::optional<asio::posix::stream_descriptor> socket;
    std::string loginOwner;
    // Set by the filter while dispatching; read by the worker right after.
    std::vector<PowerEvent> received;
    CallbackGate::Registration registration = 0;
    Handler onEvent;

    static DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* context) {
        auto& self = *static_cast<Connection*>(context);
        if (dbus_message_is_signal(message, kBusName, "NameOwnerChanged") && hasSender(message, kBusName)) {
            const char* name = nullptr;
            const char* oldOwner = nullptr;
            const char* newOwner = nullptr;
            if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                                      DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) &&
                std::strcmp(name, kLoginManagerName) == 0)
                self.loginOwner = newOwner;
        } else if (dbus_message_is_signal(message, kLoginManagerInterface, "PrepareForSleep") &&
                   dbus_message_has_path(message, kLoginPath) && hasSender(message, self.loginOwner)) {
            dbus_bool_t starting = FALSE;
            if (dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &starting, DBUS_TYPE_INVALID))
                self.received.push_back(starting ? PowerEvent::WillSleep : PowerEvent::DidWake);
        }
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
};

bool LogindPowerEvents::isLoginManagerPresent(const std::string& busAddress) {
    try {
        ConnectionHandle bus = openBus(busAddress);
        return !nameOwner(bus.get(), kLoginManagerName).empty();
    } catch (const PlatformError&) {
        return false;
    }
}

LogindPowerEvents::LogindPowerEvents(CallbackPoster poster, std::string busAddress)
    : gate_(std::move(poster)), busAddress_(std::move(busAddress)) {}

LogindPowerEvents::~LogindPowerEvents() {
    stop();
}

void LogindPowerEvents::start(Handler onEvent) {
    std::lock_guard lock(mutex_);
    stopLocked();

    auto connection = std::make_unique<Connection>();
    connection->bus = openBus(busAddress_);
    DBusConnection* bus = connection->bus.get();

    const std::string ownerRule = std::string("type='signal',sender='") + kBusName + "',interface='" + kBusName +
                                  "',member='NameOwnerChanged',arg0='" + kLoginManagerName + "'";
    const std::string sleepRule = std::string("type='signal',sender='") + kLoginManagerName + "',path='" + kLoginPath +
                                  "',interface='" + kLoginManagerInterface + "',member='PrepareForSleep'";
    for (const std::string& rule : {ownerRule, sleepRule}) {
        DBusErrorHolder error;
        dbus_bus_add_match(bus, rule.c_str(), &error.error);
        if (error.isSet())
            throw PlatformError::unavailable("cannot subscribe on " + describeBus(busAddress_) + ": " + error.message());
    }
    // Read after subscribing, so an owner change in between arrives as a signal afterwards.
    connection->loginOwner = nameOwner(bus, kLoginManagerName);

    if (!dbus_connection_add_filter(bus, &Connection::filter, connection.get(), nullptr))
        throw PlatformError::unavailable("out of memory setting up the D-Bus connection");
    int socket = -1;
    if (!dbus_connection_get_unix_fd(bus, &socket))
        throw PlatformError::unavailable("no socket to wait on for " + describeBus(busAddress_));

    auto worker = std::make_unique<WorkerThread>("sleep-watch");
    connection->registration = gate_.open();
    connection->onEvent = std::move(onEvent);
    connection_ = std::move(connection);
    // The worker ends before the connection goes (stopLocked), so its jobs may point at it.
    worker->post([this, connection = connection_.get(), executor = worker->executor(), socket] {
        connection->socket.emplace(executor, socket);
        serve(*connection);
    });
    worker_ = std::move(worker);
}

void LogindPowerEvents::stop() {
    std::lock_guard lock(mutex_);
    stopLocked();
}

void LogindPowerEvents::stopLocked() {
    gate_.close();
    if (worker_) {
        // The socket belongs to the bus connection: the wait lets it go on the worker, before
        // the worker (whose context the wait is on) ends.
        worker_->post([connection = connection_.get()] {
            if (connection->socket) {
                connection->socket->release();
                connection->socket.reset();
            }
        });
        worker_.reset();
    }
    if (connection_) {
        dbus_connection_remove_filter(connection_->bus.get(), &Connection::filter, connection_.get());
        connection_.reset();
    }
}

// Reads what has arrived without waiting, dispatches it, reports, and waits for more.
void LogindPowerEvents::serve(Connection& connection) {
    DBusConnection* bus = connection.bus.get();
    dbus_connection_read_write(bus, 0);
    while (dbus_connection_dispatch(bus) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    for (PowerEvent event : connection.received)
        gate_.post(connection.registration, [onEvent = connection.onEvent, event] { onEvent(event); });
    connection.received.clear();
    if (!dbus_connection_get_is_connected(bus))
        return; // the bus went away; nothing more will come
    connection.socket->async_wait(asio::posix::stream_descriptor::wait_read, [this, &connection](std::error_code error) {
        if (!error)
            serve(connection);
    });
}

std::unique_ptr<PowerEvents> makeSystemPowerEvents(CallbackPoster poster) {
    if (LogindPowerEvents::isLoginManagerPresent())
        return std::make_unique<LogindPowerEvents>(std::move(poster));
    return std::make_unique<SilentPowerEvents>();
}

} // namespace skarvo
