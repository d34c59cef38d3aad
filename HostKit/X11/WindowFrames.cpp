// WindowFrames.cpp
#include "HostKit/X11/WindowFrames.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace skarvo {
namespace {

// Marks the request as a pager's. It sits in bits 12 to 15 of the flags in requestFrame.
constexpr long kSourcePager = 2;
// The low byte of those flags: the position given is that of the frame's top left corner.
constexpr long kNorthWestGravity = NorthWestGravity;
// _NET_MOVERESIZE_WINDOW: x, y, width and height are all given.
constexpr long kAllFourGiven = (1L << 8) | (1L << 9) | (1L << 10) | (1L << 11);

// Filled by position in atomsOf, so the order here and the order of the names there change
// together.
struct FrameAtoms {
    Atom stateFullScreen, allowedActions, actionResize, actionMove, moveResize, frameExtents, workArea;
};

FrameAtoms atomsOf(Display* display) {
    const char* names[] = {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE",
                           "_NET_WM_ACTION_MOVE",      "_NET_MOVERESIZE_WINDOW",  "_NET_FRAME_EXTENTS",
                           "_NET_WORKAREA"};
    Atom interned[std::size(names)] = {};
    XInternAtoms(display, const_cast<char**>(names), static_cast<int>(std::size(names)), False, interned);
    return {interned[0], interned[1], interned[2], interned[3], interned[4], interned[5], interned[6]};
}

// Takes a list that is known to exist; each caller decides what an absent property means.
bool lists(const std::vector<unsigned long>& values, Atom atom) {
    return std::find(values.begin(), values.end(), atom) != values.end();
}

// Rounds to the nearest pixel with halves away from zero: 10.5 gives 11 and -10.5 gives -11.
long whole(double value) { return std::lround(value); }

// The part of `screen` that `area` leaves; `screen` when they do not meet.
PlaneRect within(const PlaneRect& screen, const PlaneRect& area) {
    const double left = std::max(screen.minX(), area.minX());
    const double top = std::max(screen.minY(), area.minY());
    const double right = std::min(screen.maxX(), area.maxX());
    const double bottom = std::min(screen.maxY(), area.maxY());
    // Rectangles that merely touch do not meet: a screen starting at x 1920 and an area ending
    // there give left and right both 1920, and the whole screen is returned. Otherwise a 1920 by
    // 1080 screen with an area from y 30 down to 1080 becomes 1050 high.
    if (!(right > left) || !(bottom > top))
        return screen;
    return {left, top, right - left, bottom - top};
}

} // namespace

X11WindowFrames::X11WindowFrames(std::string displayName) : connections_(std::move(displayName)) {}

// A window manager is not required, since requestFrame can also move windows without one.
bool X11WindowFrames::isAvailable() { return connections_.current() != nullptr; }

std::optional<PlaneRect> X11WindowFrames::frame(std::uint32_t windowID) {
    X11Connection* connection = connections_.current();
    if (!connection)
        return std::nullopt;
    Display* display = connection->display();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, windowID, &attributes))
        return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which is the manager's own frame
    // window once it has reparented the client. Translating the client's origin gives root
    // coordinates instead: a client at 4, 24 inside a frame at 100, 100 is at 104, 124. `child` is
    // an output the call demands and is not used.
    if (!XTranslateCoordinates(display, windowID, connection->root(), 0, 0, &x, &y, &child))
        return std::nullopt;
    return PlaneRect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(attributes.width),
                     static_cast<double>(attributes.height)};
}

std::optional<bool> X11WindowFrames::isFullScreen(std::uint32_t windowID) {
    X11Connection* connection = connections_.current();
    // frame() serves as the test that the window exists. Without it a window that is gone would
    // read as not full screen, as an absent state property does below.
    if (!connection || !frame(windowID))
        return std::nullopt;
    const FrameAtoms atoms = atomsOf(connection->display());
    const auto states = connection->cardinals(windowID, connection->atoms().netWMState, XA_ATOM);
    return states && lists(*states, atoms.stateFullScreen);
}

std::optional<bool> X11WindowFrames::isResizable(std::uint32_t windowID) {
    X11Connection* connection = connections_.current();
    if (!connection || !frame(windowID))
        return std::nullopt;
    Display* display = connection->display();
    XSizeHints hints{};
    long supplied = 0;
    // Both flags must be set, because sizes not supplied are zero and would compare as equal. Both
    // dimensions must be fixed too: a window held to one width but free in height passes on to the
    // next check.
    if (XGetWMNormalHints(display, windowID, &hints, &supplied) && (hints.flags & PMinSize) &&
        (hints.flags & PMaxSize) && hints.min_width == hints.max_width && hints.min_height == hints.max_height)
        return false;
    const FrameAtoms atoms = atomsOf(display);
    // Moving is needed as well as resizing because requestFrame asks for position and size
    // together. Without this property the window counts as resizable.
    if (const auto allowed = connection->cardinals(windowID, atoms.allowedActions, XA_ATOM))
        return lists(*allowed, atoms.actionResize) && lists(*allowed, atoms.actionMove);
    return true;
}

FrameExtents X11WindowFrames::frameExtents(std::uint32_t windowID) {
    X11Connection* connection = connections_.current();
    if (!connection || !connection->hasWindowManager())
        return {};
    const FrameAtoms atoms = atomsOf(connection->display());
    const auto extents = connection->cardinals(windowID, atoms.frameExtents, XA_CARDINAL);
    if (!extents || extents->size() != 4)
        return {};
    // A side beyond any screen is not a frame: read as none.
    const auto side = [](unsigned long value) { return value > 10000 ? 0.0 : static_cast<double>(value); };
    // The property's order is left, right, top, bottom.
    return {side((*extents)[0]), side((*extents)[1]), side((*extents)[2]), side((*extents)[3])};
}

// `target` is the client area in root coordinates, the same measure that frame() returns. Nothing
// reports whether the request was honoured; reading frame() afterwards shows where the window is.
void X11WindowFrames::requestFrame(std::uint32_t windowID, const PlaneRect& target) {
    X11Connection* connection = connections_.current();
    if (!connection)
        return;
    Display* display = connection->display();
    // X refuses a window of zero width or height, so a target that rounds to 0, such as 0.4,
    // becomes 1.
    const long width = std::max(1L, whole(target.width));
    const long height = std::max(1L, whole(target.height));
    if (!connection->hasWindowManager()) {
        XMoveResizeWindow(display, windowID, static_cast<int>(whole(target.x)), static_cast<int>(whole(target.y)),
                          static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(display, False);
        return;
    }
    const FrameAtoms atoms = atomsOf(display);
    // The manager places its frame, so the client's origin is moved by the frame's left and top.
    long left = 0;
    long top = 0;
    // Without exactly four extents the offsets stay zero. The top is the third value, after left
    // and right.
    if (const auto extents = connection->cardinals(windowID, atoms.frameExtents, XA_CARDINAL); extents && extents->size() == 4) {
        left = static_cast<long>((*extents)[0]);
        top = static_cast<long>((*extents)[2]);
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowID;
    event.xclient.message_type = atoms.moveResize;
    event.xclient.format = 32;
    // Gravity 1, the four presence bits 0xF00 and the source 0x2000 make 0x2F01. A value whose
    // presence bit is unset would be ignored by the manager.
    event.xclient.data.l[0] = kNorthWestGravity | kAllFourGiven | (kSourcePager << 12);
    // For a target at 100, 100 with extents of 4 left and 24 top, the frame is asked to 96, 76 and
    // the client lands on the target. Width and height are the client's own, so they are not
    // corrected.
    event.xclient.data.l[1] = whole(target.x) - left;
    event.xclient.data.l[2] = whole(target.y) - top;
    event.xclient.data.l[3] = width;
    event.xclient.data.l[4] = height;
    XSendEvent(display, connection->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

std::vector<PlaneRect> X11WindowFrames::visibleAreas() {
    std::vector<PlaneRect> areas;
    X11Connection* connection = connections_.current();
    if (!connection)
        return areas;
    Display* display = connection->display();
    int count = 0;
    // True leaves out inactive monitors. A null result skips the block and leaves the list to the
    // fallback below.
    if (XRRMonitorInfo* monitors = XRRGetMonitors(display, connection->root(), True, &count)) {
        for (int index = 0; index < count; ++index)
            areas.push_back(PlaneRect{static_cast<double>(monitors[index].x), static_cast<double>(monitors[index].y),
                                      static_cast<double>(monitors[index].width),
                                      static_cast<double>(monitors[index].height)});
        XRRFreeMonitors(monitors);
    }
    if (areas.empty()) {
        const int screen = DefaultScreen(display);
        areas.push_back(PlaneRect{0, 0, static_cast<double>(DisplayWidth(display, screen)),
                                  static_cast<double>(DisplayHeight(display, screen))});
    }
    // One work area per desktop; the current desktop's counts.
    const FrameAtoms atoms = atomsOf(display);
    const auto workAreas = connection->cardinals(connection->root(), atoms.workArea, XA_CARDINAL);
    // Without a complete work area the monitors are returned whole.
    if (!workAreas || workAreas->size() < 4)
        return areas;
    const unsigned long desktop =
        connection->cardinal(connection->root(), connection->atoms().currentDesktop, XA_CARDINAL).value_or(0);
    // Each desktop has four values. With eight in the list, desktop 1 needs (1 + 1) * 4 = 8 and
    // starts at 4, while desktop 2 would need 12 and falls back to the first area.
    const std::size_t at = (desktop + 1) * 4 <= workAreas->size() ? desktop * 4 : 0;
    // The position goes through long so that a value with its top bit set becomes a negative
    // offset rather than a huge positive one.
    const PlaneRect workArea{static_cast<double>(static_cast<long>((*workAreas)[at])),
                             static_cast<double>(static_cast<long>((*workAreas)[at + 1])),
                             static_cast<double>((*workAreas)[at + 2]), static_cast<double>((*workAreas)[at + 3])};
    // One work area spans all monitors, so each is cut by the same rectangle; a monitor wholly
    // outside it keeps its full size.
    for (PlaneRect& area : areas)
        area = within(area, workArea);
    return areas;
}

} // namespace skarvo
