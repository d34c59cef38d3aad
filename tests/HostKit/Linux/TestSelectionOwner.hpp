// TestSelectionOwner.hpp
//
// Another program's copy, as the clipboard tests need it: a connection and window of their own
// that take an X selection and serve the given targets (larger ones by INCR) from a thread,
// until the object goes. It can stand for an owner that never answers at all, or never answers
// some targets.
#pragma once

#include "HostKit/Linux/X11SelectionServer.hpp"

#include <X11/Xatom.h>
#include <poll.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace skarvo::test {

class TestSelectionOwner {
public:
    struct Options {
        bool answersNothing = false;         // not even TARGETS
        std::set<std::string> silentTargets; // requests for these are never answered
        std::string selection = "CLIPBOARD";
    };

    // Takes the selection at once; none without a display.
    static std::unique_ptr<TestSelectionOwner> take(std::map<std::string, Bytes> targets) {
        return take(std::move(targets), Options{});
    }
    static std::unique_ptr<TestSelectionOwner> take(std::map<std::string, Bytes> targets, Options options) {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return nullptr;
        return std::unique_ptr<TestSelectionOwner>(new TestSelectionOwner(display, std::move(targets), std::move(options)));
    }

    ~TestSelectionOwner() {
        stopping_ = true;
        thread_.join();
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }

private:
    TestSelectionOwner(Display* display, std::map<std::string, Bytes> targets, Options options)
        : display_(display), options_(std::move(options)) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        const Atom selection = XInternAtom(display_, options_.selection.c_str(), False);
        X11SelectionServer::Atoms atoms{selection, XInternAtom(display_, "TARGETS", False),
                                        XInternAtom(display_, "TIMESTAMP", False), XInternAtom(display_, "INCR", False),
                                        XA_ATOM, XA_INTEGER};
        server_ = std::make_unique<X11SelectionServer>(display_, window_, atoms);
        std::map<Atom, std::shared_ptr<const Bytes>> offered;
        for (auto& [name, bytes] : targets)
            offered.emplace(XInternAtom(display_, name.c_str(), False), std::make_shared<const Bytes>(std::move(bytes)));
        server_->own(std::move(offered), CurrentTime);
        XSetSelectionOwner(display_, selection, window_, CurrentTime);
        XSync(display_, False);
        thread_ = std::thread([this] { serve(); });
    }

    void serve() {
        while (!stopping_) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                const auto now = X11SelectionServer::Clock::now();
                if (event.type == SelectionRequest && !ignores(event.xselectionrequest.target))
                    server_->answer(event.xselectionrequest, now);
                else if (event.type == PropertyNotify)
                    server_->propertyDeleted(event.xproperty, now);
            }
            pollfd wait{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&wait, 1, 20);
        }
    }

    bool ignores(Atom target) {
        if (options_.answersNothing)
            return true;
        char* name = XGetAtomName(display_, target);
        const bool silent = name && options_.silentTargets.count(name) > 0;
        if (name)
            XFree(name);
        return silent;
    }

    Display* display_;
    Options options_;
    Window window_ = 0;
    std::unique_ptr<X11SelectionServer> server_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace skarvo::test
