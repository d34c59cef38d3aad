// HostPermissions.cpp
#include "HostKit/X11/HostPermissions.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

#include <memory>
#include <utility>

namespace skarvo {
namespace {

// Answers both permission questions by probing the server's extensions anew on each call. A check
// opens a display, hands it to one of the probes and lets the handle close it on return, whichever
// way it leaves. A display that does not open makes the answer false.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

DisplayHandle openDisplay(const std::string& name) {
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    // A connection that breaks while the extensions are asked for answers "not offered"
    // instead of ending the process (Xlib's default).
    if (display)
        XSetIOErrorExitHandler(display, [](Display*, void*) {}, nullptr);
    // May hold null, which callers test for; unique_ptr skips its deleter then, so XCloseDisplay
    // never gets a null display.
    return DisplayHandle(display);
}

// The minor counts only when the majors are equal: 1.0 passes for a wanted 0.2, while 0.1 does
// not.
bool atLeast(int major, int minor, int wantedMajor, int wantedMinor) {
    return major > wantedMajor || (major == wantedMajor && minor >= wantedMinor);
}

bool offersCapture(Display* display) {
    int eventBase = 0;
    int errorBase = 0;
    if (!XCompositeQueryExtension(display, &eventBase, &errorBase))
        return false;
    // Ask for the newest version we know; the server answers what it supports.
    int major = 0;
    int minor = 4;
    if (!XCompositeQueryVersion(display, &major, &minor) || !atLeast(major, minor, 0, 2))
        return false;
    if (!XDamageQueryExtension(display, &eventBase, &errorBase))
        return false;
    // Both still hold Composite's answer, so they are set again before going out as the Damage
    // version asked for.
    major = 1;
    minor = 1;
    return XDamageQueryVersion(display, &major, &minor) && atLeast(major, minor, 1, 0);
}

bool offersInput(Display* display) {
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) && atLeast(major, minor, 2, 2);
}

} // namespace

X11HostPermissions::X11HostPermissions(std::string displayName, std::string sessionBus)
    : displayName_(std::move(displayName)), accessibilityBus_(std::move(sessionBus)) {}

bool X11HostPermissions::screenRecordingAllowed() {
    const DisplayHandle display = openDisplay(displayName_);
    return display && offersCapture(display.get());
}

// No prompt exists to show, so a request is just a fresh probe.
bool X11HostPermissions::requestScreenRecording() {
    return screenRecordingAllowed();
}

bool X11HostPermissions::accessibilityTrusted(Prompt prompt) {
    const DisplayHandle display = openDisplay(displayName_);
    if (!display || !offersInput(display.get()))
        return false;
    if (accessibilityBus_.read() != AccessibilityBusStatus::State::off)
        return true;
    // The order matters: a plain query stops at the comparison and leaves the desktop's setting
    // untouched.
    return prompt == Prompt::WhenMissing && accessibilityBus_.turnOn();
}

} // namespace skarvo
