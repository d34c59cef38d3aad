// TraySelectionWatch.cpp

#include "Skarvo/App/Shell/TraySelectionWatch.hpp"

#include "HostKit/Platform/HostLog.hpp"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace skarvo {

namespace {

// Follows the tray selection's owner by events rather than polling. The constructor interns the
// atoms, selects events on the root window and reads the current owner; from then on the notifier
// runs readEvents(), which calls lookAtOwner() when an event concerns the tray and emits
// trayChanged only if the owner differs. Owner 0 means no tray.
std::uint32_t internAtom(xcb_connection_t* connection, const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const std::uint32_t atom = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return atom;
}

} // namespace

TraySelectionWatch::TraySelectionWatch(QObject* parent) : QObject(parent) {
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_) != 0) {
        HostLog::write(LogLevel::error, "app", "cannot watch for a system tray: no connection to the X display");
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // The screen number is an index into the roots: with DISPLAY=:0.1 the loop steps once, to the
    // second screen.
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index) {
        xcb_screen_next(&screens);
    }
    root_ = screens.data->root;
    selection_ = internAtom(connection_, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
    manager_ = internAtom(connection_, "MANAGER");
    // Other clients' masks on the root window are their own; this one adds structure events.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    // Asked after the root's event mask is sent; the other order would leave a gap in which a
    // tray's announcement goes unseen.
    lookAtOwner();
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

TraySelectionWatch::~TraySelectionWatch() {
    // The notifier goes first, because disconnecting closes the descriptor it watches.
    delete notifier_;
    if (connection_ != nullptr) {
        xcb_disconnect(connection_);
    }
}

bool TraySelectionWatch::lookAtOwner() {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
    const std::uint32_t owner = reply != nullptr ? reply->owner : 0;
    std::free(reply);
    if (owner == owner_) {
        return false;
    }
    owner_ = owner;
    if (owner != 0) {
        // Its end is the tray's end. A window gone already fails here harmlessly, and the owner
        // read next time is none.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, owner, XCB_CW_EVENT_MASK, &mask);
    }
    // No reply is awaited after the mask change, so it could otherwise sit in XCB's buffer.
    xcb_flush(connection_);
    return true;
}

void TraySelectionWatch::readEvents() {
    bool looked = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The top bit only marks events sent by another client, as MANAGER messages are; masking
        // it leaves the type.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            // data32[1] holds the selection's atom, so managers of other selections are passed
            // over.
            looked |= message->type == manager_ && message->data.data32[1] == selection_;
        } else if (type == XCB_DESTROY_NOTIFY) {
            looked |= reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == owner_;
        }
        std::free(event);
    }
    // Several tray events in one batch lead to one query and at most one trayChanged.
    if (looked && lookAtOwner()) {
        emit trayChanged(owner_ != 0);
    }
    if (xcb_connection_has_error(connection_) != 0) {
        // A broken connection's descriptor stays readable, so the notifier would keep firing.
        notifier_->setEnabled(false);
    }
}

} // namespace skarvo
