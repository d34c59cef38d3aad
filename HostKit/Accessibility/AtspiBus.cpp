// AtspiBus.cpp
#include "HostKit/Accessibility/AtspiBus.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <thread>
#include <utility>

namespace skarvo {
namespace {

using Clock = std::chrono::steady_clock;

// One attempt to connect, shared by the thread that makes it and the caller that waits for it:
// whichever of them comes last frees the connection when the caller gave up.
struct Opening {
    // Guards finished and connection, which the connecting thread writes and the waiting caller
    // reads.
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    GDBusConnection* connection = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    // Runs when the last shared pointer goes. The connection is still set here only if the caller
    // stopped waiting before it could take it.
    ~Opening() {
        if (connection)
            g_object_unref(connection);
        g_object_unref(cancellable);
    }
};

} // namespace

// Empties the source, so the value is released once, by the reply that now owns it.
AtspiBus::Reply::Reply(Reply&& other) noexcept
    : value(std::exchange(other.value, nullptr)), failed(other.failed), timedOut(other.timedOut) {}

AtspiBus::Reply::~Reply() {
    if (value)
        g_variant_unref(value);
}

std::shared_ptr<AtspiBus> AtspiBus::shared() {
    static const std::shared_ptr<AtspiBus> bus = std::make_shared<AtspiBus>();
    return bus;
}

AtspiBus::AtspiBus(std::string sessionBusAddress) : session_(std::move(sessionBusAddress)) {}

AtspiBus::~AtspiBus() {
    if (connection_)
        g_object_unref(connection_);
}

// Hands out the open connection, or lets one caller at a time make a new one. The lock is released
// while the address is asked for and the bus is greeted, so other callers get null at once instead
// of waiting. The retry time counts from the start of an attempt: after a failed one begun at 0 s,
// a caller at 1.5 s gets null and one at 2 s tries again.
GDBusConnection* AtspiBus::connection() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (connection_ && !g_dbus_connection_is_closed(connection_))
            return static_cast<GDBusConnection*>(g_object_ref(connection_));
        if (connecting_ || (triedAt_ && Clock::now() - *triedAt_ < kRetry))
            return nullptr;
        // Set before the lock is released, which keeps other callers out even if this attempt
        // outlasts kRetry.
        connecting_ = true;
        triedAt_ = Clock::now();
    }
    GDBusConnection* opened = nullptr;
    if (const std::optional<std::string> address = session_.busAddress())
        opened = open(*address);
    const std::lock_guard<std::mutex> guard(lock_);
    connecting_ = false;
    // What is replaced here is a connection that has closed. Callers still using it hold their own
    // references, so it stays valid for them. After a failed attempt connection_ becomes null.
    if (connection_)
        g_object_unref(connection_);
    connection_ = opened;
    // The reference from open stays in connection_, and the caller gets a second one.
    return opened ? static_cast<GDBusConnection*>(g_object_ref(opened)) : nullptr;
}

GDBusConnection* AtspiBus::open(const std::string& address) const {
    // GDBus greets the bus without a time limit of its own; the greeting runs on a thread of its
    // own that this caller stops waiting for, and cancels, after kConnectTimeout.
    const auto opening = std::make_shared<Opening>();
    // The thread is detached and may outlive this call, so it captures the shared pointer and the
    // address by value.
    std::thread([opening, address] {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, opening->cancellable, &error);
        if (error)
            g_error_free(error);
        // With exit-on-close set, GDBus would end the whole process when the bus goes away.
        if (connection)
            g_dbus_connection_set_exit_on_close(connection, FALSE);
        const std::lock_guard<std::mutex> guard(opening->lock);
        opening->connection = connection;
        opening->finished = true;
        opening->changed.notify_all();
    }).detach();
    std::unique_lock<std::mutex> guard(opening->lock);
    // The predicate covers a thread that finished before the wait began, as well as spurious
    // wake-ups. After a timeout the thread may still store a connection, which ~Opening then
    // releases.
    if (!opening->changed.wait_for(guard, kConnectTimeout, [&] { return opening->finished; })) {
        g_cancellable_cancel(opening->cancellable);
        return nullptr;
    }
    // Taking the pointer out leaves null behind, so ~Opening does not release the connection the
    // caller now owns.
    return std::exchange(opening->connection, nullptr);
}

AtspiBus::Reply AtspiBus::call(GDBusConnection* connection, const std::string& busName, const std::string& path,
                               const char* interface, const char* method, GVariant* parameters,
                               const GVariantType* replyType) {
    Reply reply;
    GError* error = nullptr;
    // GDBus turns a reply whose type differs from replyType into an error. Callers can therefore
    // unpack a non-null value with the matching format without checking it again.
    reply.value = g_dbus_connection_call_sync(connection, busName.c_str(), path.c_str(), interface, method, parameters,
                                              replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                              static_cast<int>(kCallTimeout.count()), nullptr, &error);
    if (error) {
        reply.failed = true;
        // Timeouts are told apart from other errors because callers treat them differently: a
        // silent application may still be there, while an error is an answer.
        reply.timedOut = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        g_error_free(error);
    }
    return reply;
}

AtspiBus::Reply AtspiBus::property(GDBusConnection* connection, const std::string& busName, const std::string& path,
                                   const char* interface, const char* name) {
    Reply reply = call(connection, busName, path, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"));
    if (reply) {
        // Unpacking the variant gives a new reference to the inner value, so the outer tuple can
        // be released and replaced. The inner type is whatever the application sent, and callers
        // must check it.
        GVariant* inner = nullptr;
        g_variant_get(reply.value, "(v)", &inner);
        g_variant_unref(reply.value);
        reply.value = inner;
    }
    return reply;
}

} // namespace skarvo
