// Connection.cpp
#include "HostKit/X11/Connection.hpp"

#include "HostKit/Platform/HostLog.hpp"
#include "StreamCore/Text/UnicodeText.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <climits>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace skarvo {
namespace {

// The host's connections, whose errors are expected (windows vanish) and dropped.
struct ErrorRouting {
    std::mutex lock;
    std::multiset<Display*> own; // a closed Display's address can come back for a new one
    XErrorHandler previous = nullptr;
    XIOErrorHandler previousIO = nullptr;
};

// Never destroyed: connections held by static objects close after function-local statics are
// gone, and Xlib may report errors until the very end.
ErrorRouting& routing() {
    static ErrorRouting* const instance = new ErrorRouting;
    return *instance;
}

int routeError(Display* display, XErrorEvent* event) {
    XErrorHandler previous = nullptr;
    {
        ErrorRouting& route = routing();
        std::lock_guard<std::mutex> guard(route.lock);
        if (route.own.count(display))
            return 0;
        previous = route.previous;
    }
    return previous ? previous(display, event) : 0;
}

// A broken connection of the host's own goes on to its exit handler (noteBroken) without a
// word here; another one (a toolkit's, which may end the process) to the handler replaced.
int routeIOError(Display* display) {
    XIOErrorHandler previous = nullptr;
    {
        ErrorRouting& route = routing();
        std::lock_guard<std::mutex> guard(route.lock);
        if (route.own.count(display))
            return 0;
        previous = route.previousIO;
    }
    return previous ? previous(display) : 0;
}

void installErrorRouting() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Several threads each use their own connection; Xlib must lock its shared state.
        XInitThreads();
        XErrorHandler previous = XSetErrorHandler(routeError);
        XIOErrorHandler previousIO = XSetIOErrorHandler(routeIOError);
        std::lock_guard<std::mutex> guard(routing().lock);
        routing().previous = previous;
        routing().previousIO = previousIO;
    });
}

// Called by Xlib once the connection broke, instead of ending the process; requests on the
// connection fail from then on, which its user notices through `broken()`.
void noteBroken(Display*, void* flag) {
    static_cast<std::atomic<bool>*>(flag)->store(true);
    HostLog::write(LogLevel::error, "x11", "a connection to the X server broke; what used it stops");
}

struct XFreeDeleter {
    void operator()(void* data) const {
        if (data)
            XFree(data);
    }
};

std::string latin1ToUTF8(const unsigned char* bytes, std::size_t count) {
    std::string text;
    text.reserve(count);
    for (std::size_t index = 0; index < count; ++index)
        UnicodeText::appendScalar(text, bytes[index]);
    return text;
}

} // namespace

std::optional<X11Connection> X11Connection::open(const std::string& displayName) {
    installErrorRouting();
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display)
        return std::nullopt;
    return X11Connection(display);
}

X11Connection::X11Connection(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
    {
        std::lock_guard<std::mutex> guard(routing().lock);
        routing().own.insert(display_);
    }
    XSetIOErrorExitHandler(display_, noteBroken, broken_.get());
    const char* names[] = {
        "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING", "_NET_ACTIVE_WINDOW", "_NET_SUPPORTING_WM_CHECK",
        "_NET_CURRENT_DESKTOP", "WM_NAME", "_NET_WM_NAME", "UTF8_STRING", "WM_CLASS", "WM_STATE", "_NET_WM_PID",
        "_NET_WM_DESKTOP", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_STICKY", "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_DESKTOP",
    };
    constexpr int count = sizeof names / sizeof names[0];
    static_assert(count * sizeof(Atom) == sizeof(Atoms));
    Atom interned[count] = {};
    XInternAtoms(display_, const_cast<char**>(names), count, False, interned);
    Atom* fields[count] = {
        &atoms_.clientList,   &atoms_.clientListStacking, &atoms_.activeWindow, &atoms_.supportingWMCheck,
        &atoms_.currentDesktop, &atoms_.wmName,           &atoms_.netWMName,    &atoms_.utf8String,
        &atoms_.wmClass,      &atoms_.wmState,            &atoms_.netWMPID,     &atoms_.netWMDesktop,
        &atoms_.netWMState,   &atoms_.stateHidden,        &atoms_.stateSticky,  &atoms_.windowType,
        &atoms_.typeNormal,   &atoms_.typeDialog,         &atoms_.typeDesktop,
    };
    for (int index = 0; index < count; ++index)
        *fields[index] = interned[index];

    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    offersClientIDs_ = XResQueryExtension(display_, &eventBase, &errorBase) &&
                       XResQueryVersion(display_, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
}

X11Connection::X11Connection(X11Connection&& other) noexcept
    : display_(std::exchange(other.display_, nullptr)), root_(other.root_), atoms_(other.atoms_),
      offersClientIDs_(other.offersClientIDs_), broken_(std::move(other.broken_)) {
    other.broken_ = std::make_unique<std::atomic<bool>>(false);
}

X11Connection::~X11Connection() {
    if (!display_)
        return;
    // Errors still queued are flushed while closing, so the display stays known until then.
    XCloseDisplay(display_);
    std::lock_guard<std::mutex> guard(routing().lock);
    routing().own.erase(routing().own.find(display_));
}

std::optional<std::vector<unsigned long>> X11Connection::cardinals(Window window, Atom property, Atom type) const {
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, property, 0, LONG_MAX / 4, False, type, &actualType, &format, &items,
                           &after, &data) != Success)
        return std::nullopt;
    const std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    if (actualType != type || format != 32)
        return std::nullopt;
    // Xlib hands 32-bit items over as longs, whatever the width of long.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    return std::vector<unsigned long>(values, values + items);
}

std::optional<unsigned long> X11Connection::cardinal(Window window, Atom property, Atom type) const {
    const auto values = cardinals(window, property, type);
    if (!values || values->empty())
        return std::nullopt;
    return values->front();
}

std::optional<std::string> X11Connection::text(Window window, Atom property) const {
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, property, 0, LONG_MAX / 4, False, AnyPropertyType, &actualType, &format,
                           &items, &after, &data) != Success)
        return std::nullopt;
    const std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    return decodedText(actualType, format, data, items);
}

std::optional<std::string> X11Connection::decodedText(Atom type, int format, const unsigned char* data,
                                                      std::size_t length) const {
    if (type == None || format != 8)
        return std::nullopt;
    if (type == atoms_.utf8String)
        return UnicodeText::repairedUTF8(std::string_view(reinterpret_cast<const char*>(data), length));
    if (type == XA_STRING)
        return latin1ToUTF8(data, length);
    // Compound text and other encodings: Xlib converts them (it only reads the bytes).
    XTextProperty property8{const_cast<unsigned char*>(data), type, format, length};
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display_, &property8, &list, &count) < Success || !list)
        return std::string();
    std::string joined = count > 0 && list[0] ? list[0] : "";
    XFreeStringList(list);
    return UnicodeText::repairedUTF8(joined);
}

std::optional<std::int32_t> X11Connection::serverPID(Window window) const {
    if (!offersClientIDs_)
        return std::nullopt;
    XResClientIdSpec query{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display_, 1, &query, &count, &values) != Success)
        return std::nullopt;
    std::optional<std::int32_t> pid;
    for (long index = 0; index < count && !pid; ++index) {
        const pid_t found = XResGetClientPid(&values[index]);
        if (found > 0)
            pid = static_cast<std::int32_t>(found);
    }
    XResClientIdsDestroy(count, values);
    return pid;
}

xcb_connection_t* X11Connection::xcb() const { return XGetXCBConnection(display_); }

bool X11Connection::hasWindowManager() const {
    // The manager names a child window on the root and the same window names itself: a stale
    // property left by a manager that died points to a window that is gone or says otherwise.
    const auto check = cardinal(root_, atoms_.supportingWMCheck, XA_WINDOW);
    if (!check || *check == None)
        return false;
    return cardinal(static_cast<Window>(*check), atoms_.supportingWMCheck, XA_WINDOW) == check;
}

} // namespace skarvo
