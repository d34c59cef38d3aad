// LogindScreenSaverInhibitor.cpp
#include "Skarvo/Linux/LogindScreenSaverInhibitor.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <dbus/dbus.h>
#include <unistd.h>

#include <utility>

namespace skarvo {

namespace {

// Keeps the machine awake by taking a logind inhibitor and suspending the X screen saver, and ties
// both to the life of one hold object. acquire() tries the two independently and gives up only
// when neither worked; the hold's destructor undoes whichever it was given. The logind call blocks
// the calling thread, for at most this timeout while it waits for the reply. Its bus connection is
// closed straight away, because the inhibitor lives as long as the descriptor, not the connection.
constexpr int kCallTimeoutMilliseconds = 2000;

// The inhibitor's file descriptor from logind, or -1 when there is no system bus or no logind.
int logindInhibit(const std::string& who, const std::string& why) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (bus == nullptr) {
        dbus_error_free(&error);
        return -1;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    int descriptor = -1;
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.login1", "/org/freedesktop/login1",
                                                     "org.freedesktop.login1.Manager", "Inhibit");
    if (call != nullptr) {
        const char* what = "sleep:idle";
        const char* whoText = who.c_str();
        const char* whyText = why.c_str();
        const char* mode = "block";
        dbus_message_append_args(call, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &whoText, DBUS_TYPE_STRING,
                                 &whyText, DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
        // An error reply or a timeout comes back as null with `error` filled in, so `descriptor`
        // stays -1 and the caller carries on with the screen saver alone.
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, kCallTimeoutMilliseconds, &error);
        dbus_message_unref(call);
        if (reply != nullptr) {
            int received = -1;
            if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_UNIX_FD, &received, DBUS_TYPE_INVALID))
                descriptor = received; // ours now: libdbus hands out a duplicate
            dbus_message_unref(reply);
        }
    }
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return descriptor;
}

class InhibitorHold final : public SleepInhibitor::Hold {
public:
    // Takes ownership of both; -1 and null each mark a half that was not obtained.
    InhibitorHold(int inhibitor, Display* display) : inhibitor_(inhibitor), display_(display) {}
    ~InhibitorHold() override {
        if (inhibitor_ >= 0)
            ::close(inhibitor_);
        if (display_ != nullptr) {
            // No flush is needed here: XCloseDisplay sends what is still buffered before it
            // disconnects.
            XScreenSaverSuspend(display_, False);
            XCloseDisplay(display_);
        }
    }

private:
    int inhibitor_;
    Display* display_;
};

} // namespace

LogindScreenSaverInhibitor::LogindScreenSaverInhibitor(std::string who, std::string displayName)
    : who_(std::move(who)), displayName_(std::move(displayName)) {}

std::unique_ptr<SleepInhibitor::Hold> LogindScreenSaverInhibitor::acquire(std::string_view reason) {
    const int inhibitor = logindInhibit(who_, std::string(reason));
    Display* display = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
    int eventBase = 0;
    int errorBase = 0;
    // Without the extension there is nothing to suspend, so the connection is dropped and null
    // marks this half as not held.
    if (display != nullptr && !XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        XCloseDisplay(display);
        display = nullptr;
    }
    if (display != nullptr) {
        XScreenSaverSuspend(display, True);
        // Nothing else uses this connection while the hold lives, so an unflushed request would
        // sit in Xlib's buffer.
        XFlush(display);
    }
    if (inhibitor < 0 && display == nullptr)
        return nullptr;
    return std::make_unique<InhibitorHold>(inhibitor, display);
}

} // namespace skarvo
