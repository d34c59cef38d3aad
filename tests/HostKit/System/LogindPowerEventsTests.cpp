// LogindPowerEventsTests.cpp
//
// A private message bus stands in for the system bus, and a connection of the test's own takes
// the login manager's name and sends PrepareForSleep as logind does.
#include "HostKit/System/LogindPowerEvents.hpp"

#include "Support/PlatformTestSupport.hpp"
#include "HostKit/Platform/PlatformError.hpp"

#include <dbus/dbus.h>

namespace skarvo {

// Checks how login manager signals become sleep and wake events. A signal passes through the bus
// to the watcher's thread, which posts an event to an io_context, and the handler runs only when
// the test pumps that context with runUntil or runFor. Tests therefore start the watcher, send
// from a connection that does or does not own the login manager's name, pump, and compare the
// recorded list. The last two tests need no private bus and cover a failed start and the silent
// fallback. This printer names events in failure messages and stands outside the unnamed namespace
// so that argument-dependent lookup finds it.
void PrintTo(PowerEvent event, std::ostream* out) {
    switch (event) {
    case PowerEvent::WillSleep: *out << "WillSleep"; return;
    case PowerEvent::DidWake: *out << "DidWake"; return;
    }
}

namespace {

class LogindPowerEventsOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        // With --nofork the daemon stays the very process started here instead of detaching, and
        // the 1 is the descriptor, standard output, on which it prints its address.
        bus_ = test::ChildProcess::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        // A daemon that did not start and one that prints nothing within five seconds both leave
        // the line empty, and the test is skipped.
        const std::optional<std::string> line = bus_ ? bus_->readLine(std::chrono::seconds(5)) : std::nullopt;
        if (!line)
            GTEST_SKIP() << "dbus-daemon could not be started for a private bus";
        address_ = *line;
    }

    void TearDown() override {
        // libdbus requires a private connection to be closed before its last reference is dropped.
        // The daemon is held by a member, so it outlives this loop.
        for (DBusConnection* connection : connections_) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
    }

    DBusConnection* connect() {
        // A private connection is new on each call. The shared kind would return the same
        // connection for the same address, and the manager and the impostor would then be one
        // sender.
        DBusConnection* connection = dbus_connection_open_private(address_.c_str(), nullptr);
        if (connection == nullptr || !dbus_bus_register(connection, nullptr))
            ADD_FAILURE() << "cannot connect to the private bus";
        // Registering on a bus makes libdbus end the process when that bus goes away, so this has
        // to come after the registration to switch it off.
        dbus_connection_set_exit_on_disconnect(connection, FALSE);
        connections_.push_back(connection);
        return connection;
    }

    DBusConnection* loginManager() {
        DBusConnection* connection = connect();
        // Without queueing, a name that is already taken gives an error reply instead of a place
        // in line, so the caller either owns the name now or the expectation fails.
        EXPECT_EQ(dbus_bus_request_name(connection, LogindPowerEvents::kLoginManagerName, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr),
                  DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);
        return connection;
    }

    // Sends PrepareForSleep from `sender`: broadcast, or to one connection by its unique name.
    static void prepareForSleep(DBusConnection* sender, bool starting, const char* destination = nullptr) {
        DBusMessage* signal =
            dbus_message_new_signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        // libdbus reads a boolean argument through a pointer to its own 32-bit type, so a C++ bool
        // could not be passed here.
        dbus_bool_t value = starting ? TRUE : FALSE;
        dbus_message_append_args(signal, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID);
        if (destination != nullptr)
            dbus_message_set_destination(signal, destination);
        // Sending only queues the message, and the connection keeps its own reference. The flush
        // writes it out, and the unref then drops ours.
        dbus_connection_send(sender, signal, nullptr);
        dbus_connection_flush(sender);
        dbus_message_unref(signal);
        // A round trip, so the bus has routed the signal before the test goes on.
        dbus_bus_name_has_owner(sender, "org.freedesktop.DBus", nullptr);
    }

    // Unique names of every connection on the bus except `except`.
    std::vector<std::string> otherConnections(DBusConnection* except) {
        std::vector<std::string> names;
        DBusMessage* call =
            dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames");
        // Blocks for at most 5000 ms. A failed call yields an empty list, and a caller looping
        // over it sends nothing.
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(except, call, 5000, nullptr);
        dbus_message_unref(call);
        if (reply == nullptr)
            return names;
        char** list = nullptr;
        int count = 0;
        if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &list, &count, DBUS_TYPE_INVALID)) {
            // Unique names begin with a colon. Well-known names are left out because they are
            // second names of connections already listed, or the bus itself.
            for (int index = 0; index < count; ++index)
                if (list[index][0] == ':' && std::string(list[index]) != dbus_bus_get_unique_name(except))
                    names.emplace_back(list[index]);
            dbus_free_string_array(list);
        }
        dbus_message_unref(reply);
        return names;
    }

    std::string address_;
    std::optional<test::ChildProcess> bus_;
    // Holds the reference to each connection made by connect(), and TearDown releases them. Tests
    // must not close or unref these themselves.
    std::vector<DBusConnection*> connections_;
};

struct EventRecorder {
    std::vector<PowerEvent> events;
    // The handler captures this, so the recorder must neither move nor go away while the
    // io_context can still run queued events.
    PowerEvents::Handler handler() {
        return [this](PowerEvent event) { events.push_back(event); };
    }
};

TEST_F(LogindPowerEventsOnPrivateBus, LoginManagerIsPresentOnlyWhileItsNameIsOwned) {
    EXPECT_FALSE(LogindPowerEvents::isLoginManagerPresent(address_));
    // The connection stays open until TearDown, so the name remains owned for the check that
    // follows.
    loginManager();
    EXPECT_TRUE(LogindPowerEvents::isLoginManagerPresent(address_));
    // A bus that cannot be reached counts as no login manager and does not throw.
    EXPECT_FALSE(LogindPowerEvents::isLoginManagerPresent("unix:path=/nonexistent/skarvo-bus"));
}

TEST_F(LogindPowerEventsOnPrivateBus, ReportsSleepAndWakeFromTheLoginManagerOnly) {
    DBusConnection* manager = loginManager();
    DBusConnection* impostor = connect();
    asio::io_context io;
    LogindPowerEvents power(posterFor(io.get_executor()), address_);
    EventRecorder recorder;
    // The bus does not keep signals for later subscribers, so start must come before the first
    // send.
    power.start(recorder.handler());

    // Another client's signal, broadcast or sent straight to us, is not the login manager's.
    prepareForSleep(impostor, true);
    // Addressing each connection by its unique name reaches the watcher without knowing which one
    // it is, and past any match rule that filters broadcasts.
    for (const std::string& name : otherConnections(impostor))
        prepareForSleep(impostor, true, name.c_str());
    prepareForSleep(manager, true);
    prepareForSleep(manager, false);

    ASSERT_TRUE(test::runUntil(io, [&] { return recorder.events.size() >= 2; }));
    // Pumping on after the second event gives a stray third one time to show up in the comparison.
    test::runFor(io, std::chrono::milliseconds(100));
    EXPECT_EQ(recorder.events, (std::vector<PowerEvent>{PowerEvent::WillSleep, PowerEvent::DidWake}));
}

TEST_F(LogindPowerEventsOnPrivateBus, FollowsANewOwnerOfTheLoginManagerName) {
    DBusConnection* first = loginManager();
    asio::io_context io;
    LogindPowerEvents power(posterFor(io.get_executor()), address_);
    EventRecorder recorder;
    power.start(recorder.handler());

    // The release waits for the bus's reply, so the name is free when the second connection asks
    // for it.
    dbus_bus_release_name(first, LogindPowerEvents::kLoginManagerName, nullptr);
    DBusConnection* second = loginManager();
    prepareForSleep(first, true); // no longer the owner
    // The two senders use opposite values: a sleep event would betray the former owner, and a wake
    // event can only come from the new one.
    prepareForSleep(second, false);

    ASSERT_TRUE(test::runUntil(io, [&] { return !recorder.events.empty(); }));
    test::runFor(io, std::chrono::milliseconds(100));
    EXPECT_EQ(recorder.events, std::vector<PowerEvent>{PowerEvent::DidWake});
}

// The watcher reads what has arrived and waits again; signals left unread after one read must
// still wake it, so a burst far larger than one read arrives whole and in order.
TEST_F(LogindPowerEventsOnPrivateBus, ABurstOfSignalsArrivesWholeAndInOrder) {
    DBusConnection* manager = loginManager();
    asio::io_context io;
    LogindPowerEvents power(posterFor(io.get_executor()), address_);
    EventRecorder recorder;
    power.start(recorder.handler());

    constexpr int kSignals = 400;
    std::vector<PowerEvent> sent;
    for (int index = 0; index < kSignals; ++index) {
        DBusMessage* signal =
            dbus_message_new_signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        // Even indices announce sleep and odd ones waking, so a lost or swapped neighbour shows up
        // as a mismatch with the sent list.
        dbus_bool_t value = index % 2 == 0 ? TRUE : FALSE;
        dbus_message_append_args(signal, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID);
        dbus_connection_send(manager, signal, nullptr);
        dbus_message_unref(signal);
        sent.push_back(value ? PowerEvent::WillSleep : PowerEvent::DidWake);
    }
    // One flush for all 400, without the round trip per signal that prepareForSleep makes, lets
    // them pile up at the watcher.
    dbus_connection_flush(manager);

    ASSERT_TRUE(test::runUntil(io, [&] { return recorder.events.size() >= sent.size(); }))
        << "received " << recorder.events.size() << " of " << kSignals;
    EXPECT_EQ(recorder.events, sent);
}

TEST_F(LogindPowerEventsOnPrivateBus, NothingIsReportedAfterStopAndStartingAgainWorks) {
    DBusConnection* manager = loginManager();
    asio::io_context io;
    LogindPowerEvents power(posterFor(io.get_executor()), address_);
    EventRecorder recorder;
    power.start(recorder.handler());
    prepareForSleep(manager, true);
    ::usleep(200000); // the serving thread queues the event on `io`, which is not running

    // Stopping must also discard the event that already waits on the context, not only end the
    // watching.
    power.stop();
    prepareForSleep(manager, false);
    test::runFor(io, std::chrono::milliseconds(200));
    EXPECT_TRUE(recorder.events.empty());

    power.start(recorder.handler());
    prepareForSleep(manager, false);
    ASSERT_TRUE(test::runUntil(io, [&] { return !recorder.events.empty(); }));
    // Exactly one event is expected: the sleep dropped by stop must not resurface after the
    // restart.
    EXPECT_EQ(recorder.events, std::vector<PowerEvent>{PowerEvent::DidWake});
}

TEST(LogindPowerEvents, StartFailsClearlyWithoutABus) {
    asio::io_context io;
    LogindPowerEvents power(posterFor(io.get_executor()), "unix:path=/nonexistent/skarvo-bus");
    try {
        // The failure comes as an exception from start itself, so no pumping is needed, and its
        // text must contain the address that was tried.
        power.start([](PowerEvent) {});
        FAIL() << "started without a bus";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.kind(), PlatformError::Kind::Unavailable);
        EXPECT_NE(std::string(error.what()).find("/nonexistent/skarvo-bus"), std::string::npos) << error.what();
    }
}

TEST(LogindPowerEvents, SystemSourceIsSilentWhereNoLoginManagerRuns) {
    // Called without an address, the check looks at this machine rather than a private bus, so the
    // result depends on where the test runs.
    if (LogindPowerEvents::isLoginManagerPresent())
        GTEST_SKIP() << "a login manager runs on this machine";
    asio::io_context io;
    const std::unique_ptr<PowerEvents> power = makeSystemPowerEvents(posterFor(io.get_executor()));
    EXPECT_NE(dynamic_cast<SilentPowerEvents*>(power.get()), nullptr);
}

} // namespace
} // namespace skarvo
