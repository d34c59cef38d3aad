// X11WindowSystem.cpp
#include "HostKit/Linux/X11WindowSystem.hpp"

#include "HostKit/Linux/X11Connection.hpp"
#include "HostKit/Platform/PlatformError.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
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

// The user's windows, bottom to top.
std::vector<unsigned long> clientStack(const X11Connection& connection) {
    const X11Connection::Atoms& atoms = connection.atoms();
    // The stacking list comes first because windows() relies on this order to list the topmost
    // window first.
    if (auto stacking = connection.cardinals(connection.root(), atoms.clientListStacking, XA_WINDOW))
        return std::move(*stacking);
    // Second choice, as this list follows the order in which windows were first mapped, not how
    // they are stacked.
    if (auto mapping = connection.cardinals(connection.root(), atoms.clientList, XA_WINDOW))
        return std::move(*mapping);
    // No window manager keeps a list: the root's mapped children, which the server stacks.
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<unsigned long> mapped;
    if (!XQueryTree(connection.display(), connection.root(), &root, &parent, &children, &count))
        return mapped;
    // A child destroyed since the query fails its attribute request and is left out. The server
    // returns the children bottom first, so the order needs no sorting.
    for (unsigned int index = 0; index < count; ++index) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(connection.display(), children[index], &attributes) &&
            attributes.map_state != IsUnmapped)
            mapped.push_back(children[index]);
    }
    // The array belongs to the caller, and stays null when the root has no children.
    if (children)
        XFree(children);
    return mapped;
}

// Takes the class part of the window's class hint and falls back to the instance part when the
// class is missing or empty. A hint of "xterm" and "XTerm" gives "XTerm".
std::optional<std::string> applicationName(Display* display, Window window) {
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(display, window, &hint))
        return std::nullopt;
    std::optional<std::string> name;
    if (hint.res_class && *hint.res_class)
        name = hint.res_class;
    else if (hint.res_name && *hint.res_name)
        name = hint.res_name;
    // Xlib allocates the two strings separately, so each is freed by itself; the name chosen above
    // is already a copy.
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return name;
}

// The owner the server names, as long as the window's own claim does not contradict it: a
// window that claims another process (say, the host's) is nobody's.
std::optional<std::int32_t> ownerOf(const X11Connection& connection, Window window) {
    const std::optional<std::int32_t> server = connection.serverPID(window);
    if (!server)
        return std::nullopt;
    const auto claimed = connection.cardinal(window, connection.atoms().netWMPID, XA_CARDINAL);
    // A window that claims nothing keeps the server's answer. With 4120 from the server, a claim
    // of 977 gives none, while a claim of 4120 or no claim gives 4120.
    if (claimed && *claimed != static_cast<unsigned long>(*server))
        return std::nullopt;
    return server;
}

// The window's description; none when it is gone, is a desktop element, or (for an on-screen
// listing) does not show. The visibility is read first, so hidden windows cost few requests.
std::optional<SystemWindow> describe(const X11Connection& connection, Window window, WindowSystem::Scope scope,
                                     std::optional<unsigned long> currentDesktop) {
    Display* display = connection.display();
    const X11Connection::Atoms& atoms = connection.atoms();
    XWindowAttributes attributes;
    // Input-only windows have no picture to show, so they are left out under either scope.
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.c_class == InputOnly)
        return std::nullopt;
    if (scope == WindowSystem::Scope::onScreenOnly && attributes.map_state != IsViewable)
        return std::nullopt;

    SystemWindow described;
    // Xlib holds ids in an unsigned long, but the protocol's ids are 32 bits wide, so the cast
    // loses nothing.
    described.id = static_cast<std::uint32_t>(window);
    const std::vector<unsigned long> states =
        connection.cardinals(window, atoms.netWMState, XA_ATOM).value_or(std::vector<unsigned long>{});
    // The same atom is passed twice because this property's type has the same name as the
    // property. A missing value compares unequal to IconicState, which leaves the decision to the
    // hidden state.
    const std::optional<unsigned long> wmState = connection.cardinal(window, atoms.wmState, atoms.wmState);
    described.isMinimized = wmState == static_cast<unsigned long>(IconicState) || contains(states, atoms.stateHidden);
    const std::optional<unsigned long> desktop = connection.cardinal(window, atoms.netWMDesktop, XA_CARDINAL);
    // An unknown desktop on either side counts as the current one, so windows are not lost under
    // managers without desktops. A window on desktop 2 while 0 is current passes only if it is
    // sticky.
    const bool onCurrentDesktop = !desktop || !currentDesktop || *desktop == kAllDesktops ||
                                  *desktop == *currentDesktop || contains(states, atoms.stateSticky);
    described.isOnScreen = attributes.map_state == IsViewable && !described.isMinimized && onCurrentDesktop;
    // The map state alone is not enough: a manager may keep windows mapped while they are
    // minimised or on another desktop.
    if (scope == WindowSystem::Scope::onScreenOnly && !described.isOnScreen)
        return std::nullopt;

    const std::vector<unsigned long> types =
        connection.cardinals(window, atoms.windowType, XA_ATOM).value_or(std::vector<unsigned long>{});
    if (contains(types, atoms.typeDesktop))
        return std::nullopt;
    // Types are listed in order of preference, so only the first decides, and a window without one
    // counts as normal. An override-redirect window still goes to the other layer, even with no
    // type set.
    const bool normalType = types.empty() || types.front() == atoms.typeNormal || types.front() == atoms.typeDialog;
    described.layer = normalType && !attributes.override_redirect ? SystemWindow::kNormalLayer : kOtherLayer;

    int x = 0;
    int y = 0;
    Window child = 0;
    // The window's origin is translated because the attributes give its position relative to its
    // parent, which under a manager is often a frame. The bounds therefore cover the content
    // without that frame; if the call fails they keep their default.
    if (XTranslateCoordinates(display, window, connection.root(), 0, 0, &x, &y, &child))
        described.bounds = PlaneRect{static_cast<double>(x), static_cast<double>(y),
                                     static_cast<double>(attributes.width), static_cast<double>(attributes.height)};
    described.name = connection.text(window, atoms.netWMName);
    if (!described.name)
        described.name = connection.text(window, atoms.wmName);
    described.appName = applicationName(display, window).value_or("");
    described.ownerPID = ownerOf(connection, window);
    return described;
}

} // namespace

X11WindowSystem::X11WindowSystem(std::string displayName) : displayName_(std::move(displayName)) {}

X11WindowSystem::~X11WindowSystem() = default;

// Finds or opens the calling thread's connection, with the opening done outside the lock. The map
// owns it through a unique_ptr, so the returned pointer stays good while other threads add theirs.
X11Connection* X11WindowSystem::connection() {
    const std::thread::id thread = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (const auto found = connections_.find(thread); found != connections_.end())
            return found->second.get();
    }
    std::optional<X11Connection> opened = X11Connection::open(displayName_);
    if (!opened)
        return nullptr;
    auto made = std::make_unique<X11Connection>(std::move(*opened));
    X11Connection* connection = made.get();
    std::lock_guard<std::mutex> guard(lock_);
    connections_.emplace(thread, std::move(made));
    return connection;
}

// Walks the stack from its end, so the topmost window comes first when the order is by stacking. A
// display that cannot be opened throws here, whereas window(), activate() and isTrusted() return
// none or false.
std::vector<SystemWindow> X11WindowSystem::windows(Scope scope) {
    X11Connection* connection = this->connection();
    if (!connection)
        throw PlatformError::unavailable("the X display " + (displayName_.empty() ? std::string("(DISPLAY)") : displayName_) +
                                         " does not answer");
    // Read once for the whole listing, so each window is judged against the same desktop.
    const std::optional<unsigned long> currentDesktop =
        connection->cardinal(connection->root(), connection->atoms().currentDesktop, XA_CARDINAL);
    const std::vector<unsigned long> stack = clientStack(*connection);
    std::vector<SystemWindow> described;
    described.reserve(stack.size());
    // Windows that vanished after the list was read get no description and are skipped.
    for (auto window = stack.rbegin(); window != stack.rend(); ++window)
        if (std::optional<SystemWindow> one = describe(*connection, *window, scope, currentDesktop))
            described.push_back(std::move(*one));
    return described;
}

std::optional<SystemWindow> X11WindowSystem::window(std::uint32_t windowID) {
    X11Connection* connection = this->connection();
    if (!connection)
        return std::nullopt;
    // A window that left the client list is gone for the user even while its X window lingers
    // (withdrawn, or about to be destroyed).
    if (!contains(clientStack(*connection), windowID))
        return std::nullopt;
    const std::optional<unsigned long> currentDesktop =
        connection->cardinal(connection->root(), connection->atoms().currentDesktop, XA_CARDINAL);
    // Asked with Scope::all, so a minimised window or one on another desktop is still described.
    return describe(*connection, windowID, Scope::all, currentDesktop);
}

// True means the window existed and the request was sent, not that it now has the focus: a manager
// may decide otherwise.
bool X11WindowSystem::activate(std::uint32_t windowID) {
    X11Connection* connection = this->connection();
    if (!connection)
        return false;
    Display* display = connection->display();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, windowID, &attributes))
        return false;
    if (connection->hasWindowManager()) {
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = windowID;
        request.xclient.message_type = connection->atoms().activeWindow;
        request.xclient.format = 32;
        request.xclient.data.l[0] = 2; // from a pager: managers honour it without focus-stealing checks
        request.xclient.data.l[1] = CurrentTime;
        // Sent to the root with the substructure masks, since the manager is the client that
        // listens for those events there.
        XSendEvent(display, connection->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
        XRaiseWindow(display, windowID);
    } else {
        // Mapping comes before the focus call because the server refuses focus to a window that is
        // not viewable.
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
    // A display that cannot be opened gives false, and so does one without a window manager,
    // although activate() can still work there by raising and focusing the window itself.
    return connection && connection->hasWindowManager();
}

} // namespace skarvo
