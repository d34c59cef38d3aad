// WindowCommands.cpp
#include "HostKit/X11/WindowCommands.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace skarvo {
namespace {

// EWMH: a request from a pager or taskbar, which managers honour as the user's own.
constexpr long kSourcePager = 2;
// Action codes of a _NET_WM_STATE request, sent as its first data item. Adding a state already set
// changes nothing, while toggling inverts it.
constexpr long kStateAdd = 1;
constexpr long kStateToggle = 2;

// The order of the fields is that of the names in atomsOf, which fills this by position; a field
// added to one belongs at the same place in the other.
struct CommandAtoms {
    Atom supported, closeWindow, protocols, deleteWindow, stateFullScreen, stateHidden, allowedActions,
        actionMinimize, numberOfDesktops;
};

CommandAtoms atomsOf(Display* display) {
    const char* names[] = {"_NET_SUPPORTED",           "_NET_CLOSE_WINDOW",     "WM_PROTOCOLS",
                           "WM_DELETE_WINDOW",         "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN",
                           "_NET_WM_ALLOWED_ACTIONS",  "_NET_WM_ACTION_MINIMIZE",  "_NET_NUMBER_OF_DESKTOPS"};
    Atom interned[std::size(names)] = {};
    // False makes the server create names it does not know yet, so each field holds a real atom. A
    // feature nobody announced is then simply not found in a list. The cast is there because Xlib
    // takes char** for names it does not change.
    XInternAtoms(display, const_cast<char**>(names), static_cast<int>(std::size(names)), False, interned);
    return {interned[0], interned[1], interned[2], interned[3], interned[4],
            interned[5], interned[6], interned[7], interned[8]};
}

// An absent property and a list without the atom both give false. A caller to whom the two differ,
// as in minimize, tests the optional first.
bool lists(const std::optional<std::vector<unsigned long>>& values, Atom atom) {
    return values && std::find(values->begin(), values->end(), atom) != values->end();
}

bool managerSupports(const X11Connection& connection, const CommandAtoms& atoms, Atom feature) {
    return lists(connection.cardinals(connection.root(), atoms.supported, XA_ATOM), feature);
}

// `to` is the window the event is delivered through and `about` the one it speaks of: a request to
// the manager goes to the root but names the client. A format 32 message carries five longs, so
// `data` may hold at most five values; those not given stay zero.
void sendClientMessage(const X11Connection& connection, Window to, Window about, Atom type, long mask,
                       std::initializer_list<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = about;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    int index = 0;
    for (const long value : data)
        event.xclient.data.l[index++] = value;
    XSendEvent(connection.display(), to, False, mask, &event);
    // Xlib buffers requests. Waiting here means the server has processed the message before the
    // command returns.
    XSync(connection.display(), False);
}

// The manager is the client that selects substructure redirection on the root, so an event sent
// there with this mask reaches it.
constexpr long kToManager = SubstructureRedirectMask | SubstructureNotifyMask;

// The connection when the desktop can be acted on, else why not.
struct Reach {
    // Null means that `refusal` holds the answer for the caller; with a connection set, `refusal`
    // is not read.
    X11Connection* connection = nullptr;
    WindowCommands::Request refusal = WindowCommands::Request::sent;
};

// The manager is checked before the window, so without one the answer is notPermitted even for a
// window that no longer exists.
Reach reach(X11ThreadConnections& connections, std::uint32_t windowID) {
    X11Connection* connection = connections.current();
    if (!connection || !connection->hasWindowManager())
        return {nullptr, WindowCommands::Request::notPermitted};
    XWindowAttributes attributes;
    // Called for its status alone, as a test that the window exists. The window may still vanish
    // afterwards, so `sent` means that the request went out, not that it took effect.
    if (!XGetWindowAttributes(connection->display(), windowID, &attributes))
        return {nullptr, WindowCommands::Request::windowGone};
    return {connection, WindowCommands::Request::sent};
}

} // namespace

X11WindowCommands::X11WindowCommands(std::string displayName) : connections_(std::move(displayName)) {}

WindowCommands::Request X11WindowCommands::close(std::uint32_t windowID) {
    const Reach reached = reach(connections_, windowID);
    if (!reached.connection)
        return reached.refusal;
    const X11Connection& connection = *reached.connection;
    const CommandAtoms atoms = atomsOf(connection.display());
    // Stands before both routes below, so neither can reach a client that does not take part in
    // WM_DELETE_WINDOW. A missing WM_PROTOCOLS counts as not listing it.
    if (!lists(connection.cardinals(windowID, atoms.protocols, XA_ATOM), atoms.deleteWindow))
        return Request::unsupported;
    if (managerSupports(connection, atoms, atoms.closeWindow)) {
        sendClientMessage(connection, connection.root(), windowID, atoms.closeWindow, kToManager,
                          {CurrentTime, kSourcePager});
        return Request::sent;
    }
    // With no event mask the server delivers to the client that created the window, whatever
    // events it selected. The message type is WM_PROTOCOLS and the protocol meant is the first
    // data item.
    sendClientMessage(connection, windowID, windowID, atoms.protocols, NoEventMask,
                      {static_cast<long>(atoms.deleteWindow), CurrentTime});
    return Request::sent;
}

WindowCommands::Request X11WindowCommands::minimize(std::uint32_t windowID) {
    const Reach reached = reach(connections_, windowID);
    if (!reached.connection)
        return reached.refusal;
    const X11Connection& connection = *reached.connection;
    const CommandAtoms atoms = atomsOf(connection.display());
    // A manager that cannot hide windows leaves an iconify request unanswered.
    if (!managerSupports(connection, atoms, atoms.stateHidden))
        return Request::unsupported;
    const auto allowed = connection.cardinals(windowID, atoms.allowedActions, XA_ATOM);
    // No list at all is no objection, and the request goes ahead. A list that is present but lacks
    // the action, even an empty one, refuses.
    if (allowed && !lists(allowed, atoms.actionMinimize))
        return Request::unsupported;
    // Asked both ways. ICCCM's WM_CHANGE_STATE is what every manager that iconifies takes, but a
    // manager that keeps the windows of desktops not shown in IconicState (openbox) finds such a
    // window already in the state asked for and passes over it; it does take the hidden state
    // asked through _NET_WM_STATE, which others ignore. Whichever the manager acts on first
    // minimises the window, and the other then finds nothing to do.
    sendClientMessage(connection, connection.root(), windowID, connection.atoms().netWMState, kToManager,
                      {kStateAdd, static_cast<long>(atoms.stateHidden), 0, kSourcePager});
    Display* display = connection.display();
    if (!XIconifyWindow(display, windowID, DefaultScreen(display)))
        return Request::unsupported;
    // XIconifyWindow sends its own message without waiting, unlike sendClientMessage, so the wait
    // is repeated here.
    XSync(display, False);
    return Request::sent;
}

WindowCommands::Request X11WindowCommands::toggleFullScreen(std::uint32_t windowID) {
    const Reach reached = reach(connections_, windowID);
    if (!reached.connection)
        return reached.refusal;
    const X11Connection& connection = *reached.connection;
    const CommandAtoms atoms = atomsOf(connection.display());
    if (!managerSupports(connection, atoms, atoms.stateFullScreen))
        return Request::unsupported;
    // The present state is not read first: the manager inverts it, so there is no stale answer to
    // act on, and two calls in a row cancel out. The zero is the unused place for a second state
    // to change in the same message.
    sendClientMessage(connection, connection.root(), windowID, connection.atoms().netWMState, kToManager,
                      {kStateToggle, static_cast<long>(atoms.stateFullScreen), 0, kSourcePager});
    return Request::sent;
}

// An empty result stands for no connection, no manager, no client list or no window of that
// process alike.
std::vector<std::uint32_t> X11WindowCommands::windowsOf(std::int32_t pid) {
    std::vector<std::uint32_t> windows;
    X11Connection* connection = connections_.current();
    if (!connection || !connection->hasWindowManager())
        return windows;
    const auto clients = connection->cardinals(connection->root(), connection->atoms().clientList, XA_WINDOW);
    if (!clients)
        return windows;
    for (const unsigned long client : *clients)
        if (connection->serverPID(static_cast<Window>(client)) == pid)
            windows.push_back(static_cast<std::uint32_t>(client));
    return windows;
}

std::optional<std::uint32_t> X11WindowCommands::currentDesktop() {
    X11Connection* connection = connections_.current();
    if (!connection || !connection->hasWindowManager())
        return std::nullopt;
    const std::optional<unsigned long> current =
        connection->cardinal(connection->root(), connection->atoms().currentDesktop, XA_CARDINAL);
    // The property arrives as unsigned long, which can be wider than 32 bits. Unchecked,
    // 4294967296 would be narrowed to desktop 0.
    if (!current || *current > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(*current);
}

WindowCommands::Request X11WindowCommands::showDesktop(std::uint32_t desktop) {
    X11Connection* connection = connections_.current();
    if (!connection || !connection->hasWindowManager())
        return Request::notPermitted;
    const CommandAtoms atoms = atomsOf(connection->display());
    // A desktop removed meanwhile is not asked for: managers differ in what they make of it.
    const std::optional<unsigned long> count =
        connection->cardinal(connection->root(), atoms.numberOfDesktops, XA_CARDINAL);
    // Desktops count from zero: with four of them, 3 is accepted and 4 refused. An unknown count
    // refuses every desktop.
    if (!count || desktop >= *count)
        return Request::unsupported;
    // The request concerns the desktop rather than a client, so the root is both the recipient and
    // the window named.
    sendClientMessage(*connection, connection->root(), connection->root(), connection->atoms().currentDesktop,
                      kToManager, {static_cast<long>(desktop), CurrentTime});
    return Request::sent;
}

} // namespace skarvo
