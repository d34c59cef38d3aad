// AccessibilityBusStatus.cpp
#include "HostKit/Accessibility/AccessibilityBusStatus.hpp"

#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdlib>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace skarvo {
namespace {

// Asks the session bus about the desktop's accessibility service and can switch it on. The three
// public methods each open their own private connection through openSession, send their requests
// through call, and close the connection when they return, so no connection is kept between them.
// Failures come back as a null connection, a null message or an empty optional, which the public
// methods turn into unreachable, nothing or false. The one state an object carries is the address
// it was built with.
constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";
constexpr const char* kStatusInterface = "org.a11y.Status";
constexpr const char* kEnabledProperty = "IsEnabled";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// A D-Bus address is a short line; anything longer is not one.
constexpr std::size_t kLongestAddress = 4096;

// libdbus wants the error initialised before a call fills it and freed afterwards, on success as
// well as on failure. Copying is deleted because two holders would free the same message text.
struct ErrorHolder {
    DBusError error;
    ErrorHolder() { dbus_error_init(&error); }
    ~ErrorHolder() { dbus_error_free(&error); }
    ErrorHolder(const ErrorHolder&) = delete;
    ErrorHolder& operator=(const ErrorHolder&) = delete;
};

// A private connection must be closed before its last reference is dropped, so the order of these
// two calls matters.
struct ConnectionCloser {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// The session bus: the given address, the environment's, or the per-user bus of the login.
// Never libdbus's own fallback, which would launch a session bus of its own.
std::string sessionAddress(const std::string& given) {
    if (!given.empty())
        return given;
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
        return address;
    // With XDG_RUNTIME_DIR=/run/user/1000 this gives unix:path=/run/user/1000/bus, provided that
    // path exists. Without the check, a login that has no such bus would go on to a connection
    // attempt instead of ending with an empty address.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        const std::string path = std::string(runtime) + "/bus";
        if (::access(path.c_str(), F_OK) == 0)
            return "unix:path=" + path;
    }
    return {};
}

Connection openSession(const std::string& given) {
    const std::string address = sessionAddress(given);
    if (address.empty())
        return nullptr;
    // Readings run on whichever thread asks, so libdbus needs its locks set up before the first
    // connection is made. Repeating the call is harmless.
    dbus_threads_init_default();
    ErrorHolder error;
    DBusConnection* raw = dbus_connection_open_private(address.c_str(), &error.error);
    if (raw == nullptr)
        return nullptr;
    // Owned from here on, so a failed registration below still closes the connection.
    Connection connection(raw);
    // The bus going away must not end the host.
    dbus_connection_set_exit_on_disconnect(raw, FALSE);
    // Opening the connection does not make it a client of the bus. Registering sends the Hello
    // message that a bus expects before any other call.
    if (!dbus_bus_register(raw, &error.error))
        return nullptr;
    return connection;
}

// Takes over the request and frees it on return. An error reply, a timeout and a lost connection
// all give a null message, since libdbus turns error replies into the DBusError. With auto start
// off, the bus answers with an error when the service is not running instead of launching it.
Message call(DBusConnection* connection, Message request) {
    dbus_message_set_auto_start(request.get(), FALSE);
    ErrorHolder error;
    return Message(dbus_connection_send_with_reply_and_block(
        connection, request.get(), static_cast<int>(AccessibilityBusStatus::kCallTimeout.count()), &error.error));
}

// IsEnabled; nothing when the bus does not answer.
std::optional<bool> readEnabled(DBusConnection* connection) {
    Message request(dbus_message_new_method_call(kBusName, kBusPath, kProperties, "Get"));
    if (!request)
        return std::nullopt;
    // libdbus takes a string argument as the address of a pointer to its characters, which is why
    // both names are put into locals and passed with &.
    const char* interface = kStatusInterface;
    const char* property = kEnabledProperty;
    dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                             DBUS_TYPE_INVALID);
    const Message reply = call(connection, std::move(request));
    if (!reply)
        return std::nullopt;
    DBusMessageIter top;
    DBusMessageIter variant;
    // Properties.Get answers with one variant that holds the value. Both the variant and the
    // boolean inside it are checked before reading, because get_basic writes whatever type it
    // finds into the memory it is given.
    if (!dbus_message_iter_init(reply.get(), &top) || dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_VARIANT)
        return std::nullopt;
    dbus_message_iter_recurse(&top, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_BOOLEAN)
        return std::nullopt;
    // dbus_bool_t is 32 bits wide, so a C++ bool would be too small for what get_basic writes.
    dbus_bool_t enabled = FALSE;
    dbus_message_iter_get_basic(&variant, &enabled);
    return enabled == TRUE;
}

} // namespace

AccessibilityBusStatus::AccessibilityBusStatus(std::string sessionBusAddress)
    : address_(std::move(sessionBusAddress)) {}

// A missing session bus, a service that is not running, a timeout and an answer of the wrong type
// all read as unreachable. The state off needs a real answer of false.
AccessibilityBusStatus::State AccessibilityBusStatus::read() const {
    const Connection connection = openSession(address_);
    if (!connection)
        return State::unreachable;
    const std::optional<bool> enabled = readEnabled(connection.get());
    if (!enabled)
        return State::unreachable;
    return *enabled ? State::on : State::off;
}

std::optional<std::string> AccessibilityBusStatus::busAddress() const {
    const Connection connection = openSession(address_);
    if (!connection)
        return std::nullopt;
    // The service's interface has the same name as its bus name, so kBusName stands for both the
    // destination and the interface.
    Message request(dbus_message_new_method_call(kBusName, kBusPath, kBusName, "GetAddress"));
    if (!request)
        return std::nullopt;
    const Message reply = call(connection.get(), std::move(request));
    const char* address = nullptr;
    // The address points into the reply's memory, so it is copied into a string while the reply is
    // still alive. An address of exactly 4096 bytes is accepted and one of 4097 is not.
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID) ||
        address == nullptr || *address == '\0' || std::string_view(address).size() > kLongestAddress)
        return std::nullopt;
    return std::string(address);
}

// The reply to Set is ignored and the property is read back over the same connection, so the
// result tells what the service now reports. It is also false when that second reading gets no
// answer.
bool AccessibilityBusStatus::turnOn() const {
    const Connection connection = openSession(address_);
    if (!connection)
        return false;
    Message request(dbus_message_new_method_call(kBusName, kBusPath, kProperties, "Set"));
    if (!request)
        return false;
    DBusMessageIter top;
    DBusMessageIter variant;
    const char* interface = kStatusInterface;
    const char* property = kEnabledProperty;
    const dbus_bool_t on = TRUE;
    dbus_message_iter_init_append(request.get(), &top);
    dbus_message_iter_append_basic(&top, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_append_basic(&top, DBUS_TYPE_STRING, &property);
    // Set takes two strings and a variant. The variant has to be opened with the type it will
    // hold, filled through its own iterator and closed before the message is sent.
    dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &on);
    dbus_message_iter_close_container(&top, &variant);
    (void)call(connection.get(), std::move(request));
    return readEnabled(connection.get()).value_or(false);
}

} // namespace skarvo
