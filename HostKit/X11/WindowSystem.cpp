// WindowSystem.cpp
#include "HostKit/X11/WindowSystem.hpp"

#include "HostKit/X11/Connection.hpp"
#include "HostKit/X11/ThreadConnections.hpp"
#include "HostKit/X11/WindowBatch.hpp"
#include "HostKit/Platform/PlatformError.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace skarvo {
namespace {

// Docks, panels, menus, splash screens, notifications and windows the manager does not manage.
constexpr std::int64_t kOtherLayer = 1;
// _NET_WM_DESKTOP of a window shown on every desktop.
constexpr unsigned long kAllDesktops = 0xFFFFFFFFul;

bool contains(const std::vector<unsigned long>& values, unsigned long value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// No window manager keeps a list: the root's mapped children, which the server stacks.
std::vector<unsigned long> mappedChildren(const X11Connection& connection) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<unsigned long> mapped;
    if (!XQueryTree(connection.display(), connection.root(), &root, &parent, &children, &count))
        return mapped;
    for (unsigned int index = 0; index < count; ++index) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(connection.display(), children[index], &attributes) &&
            attributes.map_state != IsUnmapped)
            mapped.push_back(children[index]);
    }
    if (children)
        XFree(children);
    return mapped;
}

// What a listing reads of the root first: the user's windows, bottom to top, and the desktop
// shown.
struct RootState {
    std::vector<unsigned long> stack;
    std::optional<unsigned long> currentDesktop;
    bool managerKeepsList = false; // an EWMH window manager lists the clients
};

// The manager's two window lists and the current desktop, asked for together.
RootState rootState(const X11Connection& connection) {
    const X11Connection::Atoms& atoms = connection.atoms();
    xcb_connection_t* xcb = connection.xcb();
    const auto root = static_cast<xcb_window_t>(connection.root());
    const auto ask = [&](Atom property, Atom type) {
        return xcb_get_property(xcb, 0, root, static_cast<xcb_atom_t>(property), static_cast<xcb_atom_t>(type), 0,
                                UINT32_MAX / 4);
    };
    const xcb_get_property_cookie_t cookies[] = {ask(atoms.clientListStacking, XA_WINDOW),
                                                 ask(atoms.clientList, XA_WINDOW),
                                                 ask(atoms.currentDesktop, XA_CARDINAL)};
    std::optional<std::vector<unsigned long>> values[std::size(cookies)];
    const Atom types[] = {XA_WINDOW, XA_WINDOW, XA_CARDINAL};
    for (std::size_t index = 0; index < std::size(cookies); ++index) {
        xcb_generic_error_t* error = nullptr;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(xcb, cookies[index], &error);
        std::free(error);
        values[index] = X11WindowBatch::cardinalsOf(reply, types[index]);
        std::free(reply);
    }
    RootState state;
    if (values[2] && !values[2]->empty())
        state.currentDesktop = values[2]->front();
    state.managerKeepsList = values[0] || values[1];
    if (values[0])
        state.stack = std::move(*values[0]);
    else if (values[1])
        state.stack = std::move(*values[1]);
    else
        state.stack = mappedChildren(connection);
    return state;
}


// The owner the server names, as long as the window's own claim does not contradict it: a
// window that claims another process (say, the host's) is nobody's.
std::optional<std::int32_t> ownerOf(const X11WindowBatch& batch, std::size_t index) {
    const std::optional<std::int32_t> server = batch.serverPID(index);
    if (!server)
        return std::nullopt;
    const auto claimed = batch.cardinal(index, X11WindowBatch::Property::netWMPID);
    if (claimed && *claimed != static_cast<unsigned long>(*server))
        return std::nullopt;
    return server;
}

// The description of the batch's window at `index`; none when it is gone, is a desktop
// element, or (for an on-screen listing) does not show.
std::optional<SystemWindow> describe(const X11Connection& connection, const X11WindowBatch& batch, std::size_t index,
                                     Window window, WindowSystem::Scope scope, const RootState& root) {
    using Property = X11WindowBatch::Property;
    const X11Connection::Atoms& atoms = connection.atoms();
    const std::optional<X11WindowBatch::Attributes>& attributes = batch.attributes(index);
    if (!attributes || attributes->inputOnly)
        return std::nullopt;
    if (scope == WindowSystem::Scope::onScreenOnly && !attributes->viewable)
        return std::nullopt;

    SystemWindow described;
    described.id = static_cast<std::uint32_t>(window);
    const std::vector<unsigned long> states = batch.cardinals(index, Property::netWMState).value_or(std::vector<unsigned long>{});
    const std::optional<unsigned long> wmState = batch.cardinal(index, Property::wmState);
    // Managers put the windows of other desktops in IconicState too: where the manager speaks
    // EWMH, only _NET_WM_STATE_HIDDEN says minimised, and _NET_WM_DESKTOP says where it is.
    const bool hidden = contains(states, atoms.stateHidden);
    described.isMinimized = root.managerKeepsList ? hidden : wmState == static_cast<unsigned long>(IconicState) || hidden;
    const std::optional<unsigned long> desktop = batch.cardinal(index, Property::netWMDesktop);
    const std::optional<unsigned long>& currentDesktop = root.currentDesktop;
    const bool onCurrentDesktop = !desktop || !currentDesktop || *desktop == kAllDesktops ||
                                  *desktop == *currentDesktop || contains(states, atoms.stateSticky);
    described.isOnScreen = attributes->viewable && !described.isMinimized && onCurrentDesktop;
    if (scope == WindowSystem::Scope::onScreenOnly && !described.isOnScreen)
        return std::nullopt;

    const std::vector<unsigned long> types = batch.cardinals(index, Property::windowType).value_or(std::vector<unsigned long>{});
    if (contains(types, atoms.typeDesktop))
        return std::nullopt;
    const bool normalType = types.empty() || types.front() == atoms.typeNormal || types.front() == atoms.typeDialog;
    described.layer = normalType && !attributes->overrideRedirect ? SystemWindow::kNormalLayer : kOtherLayer;

    if (attributes->position)
        described.bounds =
            PlaneRect{static_cast<double>(attributes->position->first), static_cast<double>(attributes->position->second),
                      static_cast<double>(attributes->width), static_cast<double>(attributes->height)};
    described.name = batch.text(index, Property::netWMName);
    if (!described.name)
        described.name = batch.text(index, Property::wmName);
    described.appName = batch.applicationName(index).value_or("");
    described.ownerPID = ownerOf(batch, index);
    return described;
}

} // namespace

X11WindowSystem::X11WindowSystem(std::string displayName, std::shared_ptr<AppIdentityResolver> identity)
    : displayName_(std::move(displayName)), identity_(std::move(identity)), connections_(std::make_unique<X11ThreadConnections>(displayName_)) {}

void X11WindowSystem::identify(SystemWindow& window) const {
    if (!identity_ || !window.ownerPID)
        return;
    // Windows come and go, so the remembered ones are forgotten together now and then.
    constexpr std::size_t kMaxIdentified = 4096;
    std::optional<AppIdentity> known;
    {
        const std::lock_guard lock(identifiedMutex_);
        if (const auto found = identified_.find(window.id);
            found != identified_.end() && found->second.pid == *window.ownerPID && found->second.windowClass == window.appName)
            known = found->second.app;
    }
    if (!known) {
        known = identity_->identify(*window.ownerPID, window.appName);
        const std::lock_guard lock(identifiedMutex_);
        if (identified_.size() >= kMaxIdentified)
            identified_.clear();
        identified_[window.id] = Identified{*window.ownerPID, window.appName, *known};
    }
    AppIdentity app = std::move(*known);
    window.bundleID = std::move(app.bundleID);
    if (!app.name.empty())
        window.appName = std::move(app.name);
}

X11WindowSystem::~X11WindowSystem() = default;

X11Connection* X11WindowSystem::connection() { return connections_->current(); }

std::vector<SystemWindow> X11WindowSystem::windows(Scope scope) {
    X11Connection* connection = this->connection();
    if (!connection)
        throw PlatformError::unavailable("the X display " + (displayName_.empty() ? std::string("(DISPLAY)") : displayName_) +
                                         " does not answer");
    const RootState root = rootState(*connection);
    const std::vector<Window> frontToBack(root.stack.rbegin(), root.stack.rend());
    const X11WindowBatch batch(*connection, frontToBack);
    std::vector<SystemWindow> described;
    described.reserve(frontToBack.size());
    for (std::size_t index = 0; index < frontToBack.size(); ++index)
        if (std::optional<SystemWindow> one = describe(*connection, batch, index, frontToBack[index], scope, root)) {
            identify(*one);
            described.push_back(std::move(*one));
        }
    return described;
}

std::optional<SystemWindow> X11WindowSystem::window(std::uint32_t windowID) {
    X11Connection* connection = this->connection();
    if (!connection)
        return std::nullopt;
    // A window that left the client list is gone for the user even while its X window lingers
    // (withdrawn, or about to be destroyed).
    const RootState root = rootState(*connection);
    if (!contains(root.stack, windowID))
        return std::nullopt;
    const X11WindowBatch batch(*connection, {static_cast<Window>(windowID)});
    std::optional<SystemWindow> described = describe(*connection, batch, 0, windowID, Scope::all, root);
    if (described)
        identify(*described);
    return described;
}

bool X11WindowSystem::activate(std::uint32_t windowID) {
    X11Connection* connection = this->connection();
    if (!connection)
        return false;
    Display* display = connection->display();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, windowID, &attributes))
        return false;
    if (connection->hasWindowManager()) {
        // A window on another desktop is shown where it is: its desktop first, then the window.
        const X11Connection::Atoms& atoms = connection->atoms();
        const std::optional<unsigned long> desktop = connection->cardinal(windowID, atoms.netWMDesktop, XA_CARDINAL);
        const std::optional<unsigned long> current =
            connection->cardinal(connection->root(), atoms.currentDesktop, XA_CARDINAL);
        if (desktop && *desktop != kAllDesktops && current && *desktop != *current) {
            XEvent change{};
            change.xclient.type = ClientMessage;
            change.xclient.window = connection->root();
            change.xclient.message_type = atoms.currentDesktop;
            change.xclient.format = 32;
            change.xclient.data.l[0] = static_cast<long>(*desktop);
            change.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, connection->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &change);
        }
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = windowID;
        request.xclient.message_type = connection->atoms().activeWindow;
        request.xclient.format = 32;
        request.xclient.data.l[0] = 2; // from a pager: managers honour it without focus-stealing checks
        request.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, connection->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
        XRaiseWindow(display, windowID);
    } else {
        XMapRaised(display, windowID);
        XSetInputFocus(display, windowID, RevertToParent, CurrentTime);
    }
    // Delivered before returning, so a state read right after sees the request under way; a
    // window gone meanwhile only raises an error that the connection drops.
    XSync(display, False);
    return true;
}

bool X11WindowSystem::isTrusted() {
    X11Connection* connection = this->connection();
    return connection && connection->hasWindowManager();
}

} // namespace skarvo
