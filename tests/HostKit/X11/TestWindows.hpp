// TestWindows.hpp
//
// Windows for the tests of the window system: `TestWindows` runs the tests' own X client with
// windows of known size and title, and `DesktopDriver` is the test's own connection, which
// changes those windows the way a user or window manager would (minimise, close, move to
// another desktop, cover) and opens windows owned by the test process itself, standing for
// the host's own windows.
#pragma once

#include "Support/PlatformTestSupport.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace skarvo::test {

// Polls `done` every 20 ms until it holds or `timeout` passes; answers `done()`.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class DesktopDriver {
public:
    // None without a display or without an EWMH window manager on it.
    static std::optional<DesktopDriver> open() {
        if (!std::getenv("DISPLAY"))
            return std::nullopt;
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return std::nullopt;
        DesktopDriver driver(display);
        if (!driver.hasWindowManager())
            return std::nullopt;
        return driver;
    }

    DesktopDriver(DesktopDriver&& other) noexcept : display_(std::exchange(other.display_, nullptr)) {}
    DesktopDriver& operator=(DesktopDriver&& other) noexcept {
        std::swap(display_, other.display_);
        return *this;
    }
    ~DesktopDriver() {
        if (display_)
            XCloseDisplay(display_);
    }

    Display* display() const { return display_; }

    bool hasWindowManager() const {
        const std::optional<unsigned long> check = cardinal(root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
        return check && cardinal(*check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) == check;
    }

    // A titled window of this process, mapped (painted white by the server's background).
    unsigned long openOwnWindow(const std::string& title, unsigned width, unsigned height) {
        const Window window = XCreateSimpleWindow(display_, root(), 0, 0, width, height, 0, 0, 0xffffff);
        XStoreName(display_, window, title.c_str());
        const long pid = ::getpid();
        XChangeProperty(display_, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapWindow(display_, window);
        XSync(display_, False);
        return window;
    }

    void minimise(unsigned long window) {
        XIconifyWindow(display_, window, DefaultScreen(display_));
        XSync(display_, False);
    }
    void close(unsigned long window) {
        XDestroyWindow(display_, window);
        XSync(display_, False);
    }
    // Moves the window to desktop `desktop` (from 0), as a pager asks the manager.
    void moveToDesktop(unsigned long window, long desktop) { message(window, "_NET_WM_DESKTOP", {desktop, 2}); }
    // Shows desktop `desktop` (from 0), as a pager asks the manager.
    void showDesktop(long desktop) { message(root(), "_NET_CURRENT_DESKTOP", {desktop, CurrentTime}); }
    std::optional<unsigned long> currentDesktop() const { return cardinal(root(), "_NET_CURRENT_DESKTOP", XA_CARDINAL); }
    // How many desktops the manager keeps, and asking it for another number, as a pager would.
    std::optional<unsigned long> desktopCount() const { return cardinal(root(), "_NET_NUMBER_OF_DESKTOPS", XA_CARDINAL); }
    void setDesktopCount(long count) { message(root(), "_NET_NUMBER_OF_DESKTOPS", {count}); }
    // Brings the window to the front, as a pager asks the manager.
    void activate(unsigned long window) { message(window, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0}); }

    std::optional<unsigned long> cardinal(unsigned long window, const char* property, Atom type) const {
        Atom actual = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, atom(property), 0, 1, False, type, &actual, &format, &items, &after,
                               &data) != Success)
            return std::nullopt;
        std::optional<unsigned long> value;
        if (data && actual == type && format == 32 && items > 0)
            value = *reinterpret_cast<const unsigned long*>(data);
        if (data)
            XFree(data);
        return value;
    }

private:
    explicit DesktopDriver(Display* display) : display_(display) {}

    Window root() const { return DefaultRootWindow(display_); }
    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

    void message(unsigned long window, const char* type, const std::vector<long>& data) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom(type);
        event.xclient.format = 32;
        for (std::size_t index = 0; index < data.size() && index < 5; ++index)
            event.xclient.data.l[index] = data[index];
        XSendEvent(display_, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(display_, False);
    }

    Display* display_;
};

// A program of the tests' own, built beside the test programs. Found at run time rather than
// compiled in, so the objects carry no path of one build tree and a compiler cache serves every
// clone.
inline std::string programBesideTests(const std::string& name) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path() / name).string();
}

// The tests' X client and the ids of its windows by name.
class TestWindows {
public:
    static std::string clientPath() { return programBesideTests("skarvo-test-windows"); }

    // Starts the client with one description per window (see skarvo-test-windows.cpp); none
    // when it does not start or does not get its windows up. `wrapper`, when given, is a command
    // that runs the client with the arguments that follow it.
    static std::optional<TestWindows> open(const std::vector<std::string>& windows,
                                           const std::vector<std::string>& wrapper = {}) {
        std::vector<std::string> arguments = wrapper;
        arguments.push_back(clientPath());
        arguments.insert(arguments.end(), windows.begin(), windows.end());
        std::optional<ChildProcess> process = ChildProcess::start(arguments);
        if (!process)
            return std::nullopt;
        TestWindows opened(std::move(*process));
        for (;;) {
            const std::optional<std::string> line = opened.process_.readLine(std::chrono::seconds(10));
            if (!line)
                return std::nullopt;
            if (*line == "ready")
                return opened;
            std::istringstream words(*line);
            std::string name;
            unsigned long id = 0;
            words >> name >> id;
            opened.ids_[name] = static_cast<std::uint32_t>(id);
        }
    }

    std::uint32_t operator[](const std::string& name) const { return ids_.at(name); }
    std::int32_t pid() const { return process_.pid(); }

private:
    explicit TestWindows(ChildProcess process) : process_(std::move(process)) {}

    ChildProcess process_;
    std::map<std::string, std::uint32_t> ids_;
};

} // namespace skarvo::test
