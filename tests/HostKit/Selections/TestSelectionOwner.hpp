// TestSelectionOwner.hpp
//
// Another program's copy, as the clipboard tests need it: a connection and window of their own
// that take an X selection and serve the given targets (larger ones by INCR) from a thread,
// until the object goes. It can stand for an owner that never answers at all, never answers
// some targets, or sends some targets by INCR in small chunks at its own pace, perhaps with a
// chunk of the wrong format among them.
#pragma once

#include "HostKit/X11/Connection.hpp"
#include "HostKit/Selections/X11SelectionServer.hpp"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace skarvo::test {

class TestSelectionOwner {
public:
    // One target sent by INCR, `chunkBytes` at a time, each chunk `every` after the previous.
    struct Drip {
        std::string target;
        std::size_t chunkBytes = 1024;
        std::chrono::milliseconds every{0};
        std::optional<std::size_t> format32Chunk; // this chunk (counted from 0) is sent as format 32
        std::vector<std::string> alsoTargets;     // sent the same way
    };

    struct Options {
        bool answersNothing = false;         // not even TARGETS
        std::set<std::string> silentTargets; // requests for these are never answered
        std::string selection = "CLIPBOARD";
        std::optional<Drip> drip;
    };

    // Takes the selection at once; none without a display.
    static std::unique_ptr<TestSelectionOwner> take(std::map<std::string, Bytes> targets) {
        return take(std::move(targets), Options{});
    }
    static std::unique_ptr<TestSelectionOwner> take(std::map<std::string, Bytes> targets, Options options) {
        // A connection of the host's kind, whose errors (a requestor's window gone) are dropped.
        std::optional<X11Connection> connection = X11Connection::open({});
        if (!connection)
            return nullptr;
        return std::unique_ptr<TestSelectionOwner>(
            new TestSelectionOwner(std::move(*connection), std::move(targets), std::move(options)));
    }

    // How many chunks of the dripped targets went out, over every request for them.
    std::size_t chunksSent() const { return chunksSent_.load(); }

    ~TestSelectionOwner() {
        stopping_ = true;
        thread_.join();
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }

private:
    TestSelectionOwner(X11Connection connection, std::map<std::string, Bytes> targets, Options options)
        : connection_(std::move(connection)), display_(connection_.display()), options_(std::move(options)) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        const Atom selection = XInternAtom(display_, options_.selection.c_str(), False);
        X11SelectionServer::Atoms atoms{selection, XInternAtom(display_, "TARGETS", False),
                                        XInternAtom(display_, "TIMESTAMP", False), XInternAtom(display_, "INCR", False),
                                        XA_ATOM, XA_INTEGER};
        server_ = std::make_unique<X11SelectionServer>(display_, window_, atoms);
        std::map<Atom, std::shared_ptr<const Bytes>> offered;
        for (auto& [name, bytes] : targets)
            offered.emplace(XInternAtom(display_, name.c_str(), False), std::make_shared<const Bytes>(std::move(bytes)));
        if (options_.drip) {
            std::vector<std::string> names = options_.drip->alsoTargets;
            names.push_back(options_.drip->target);
            for (const std::string& name : names) {
                const Atom atom = XInternAtom(display_, name.c_str(), False);
                dripped_.emplace(atom, offered.at(atom));
            }
        }
        incr_ = atoms.incr;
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
                if (event.type == SelectionRequest && dripped_.count(event.xselectionrequest.target) > 0)
                    startDrip(event.xselectionrequest);
                else if (event.type == SelectionRequest && !ignores(event.xselectionrequest.target))
                    server_->answer(event.xselectionrequest, now);
                else if (event.type == PropertyNotify && dripping_ && event.xproperty.window == dripping_->requestor &&
                         event.xproperty.atom == dripping_->property && event.xproperty.state == PropertyDelete)
                    dripping_->asked = true;
                else if (event.type == PropertyNotify)
                    server_->propertyDeleted(event.xproperty, now);
            }
            sendDueChunk();
            pollfd wait{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&wait, 1, 20);
        }
    }

    struct Dripping {
        Window requestor = 0;
        Atom property = 0;
        Atom target = 0;
        std::shared_ptr<const Bytes> data;
        std::size_t offset = 0;
        std::size_t chunk = 0;
        bool asked = false; // the requestor deleted the property: the next chunk may go
        X11SelectionServer::Clock::time_point nextAt;
    };

    void startDrip(const XSelectionRequestEvent& request) {
        XSelectInput(display_, request.requestor, PropertyChangeMask);
        const std::shared_ptr<const Bytes>& data = dripped_.at(request.target);
        const long size = static_cast<long>(data->size());
        XChangeProperty(display_, request.requestor, request.property, incr_, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = request.property;
        XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        XFlush(display_);
        dripping_ = Dripping{request.requestor, request.property, request.target, data, 0, 0, false,
                             X11SelectionServer::Clock::now() + options_.drip->every};
    }

    void sendDueChunk() {
        if (!dripping_ || !dripping_->asked || X11SelectionServer::Clock::now() < dripping_->nextAt)
            return;
        Dripping& d = *dripping_;
        const std::size_t count = std::min(options_.drip->chunkBytes, d.data->size() - d.offset);
        if (options_.drip->format32Chunk == d.chunk && count > 0) {
            std::vector<long> items(count / 4, 0x41414141);
            XChangeProperty(display_, d.requestor, d.property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
        } else {
            XChangeProperty(display_, d.requestor, d.property, d.target, 8, PropModeReplace, d.data->data() + d.offset,
                            static_cast<int>(count));
        }
        XFlush(display_);
        ++chunksSent_;
        if (count == 0) {
            dripping_.reset();
            return;
        }
        d.offset += count;
        ++d.chunk;
        d.asked = false;
        d.nextAt = X11SelectionServer::Clock::now() + options_.drip->every;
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

    X11Connection connection_;
    Display* display_;
    Options options_;
    Window window_ = 0;
    std::unique_ptr<X11SelectionServer> server_;
    Atom incr_ = None;
    std::map<Atom, std::shared_ptr<const Bytes>> dripped_;
    std::optional<Dripping> dripping_;
    std::atomic<std::size_t> chunksSent_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace skarvo::test
