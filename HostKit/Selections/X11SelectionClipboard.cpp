// X11SelectionClipboard.cpp
#include "HostKit/Selections/X11SelectionClipboard.hpp"

#include "HostKit/Executors/WorkerThread.hpp"
#include "HostKit/Selections/X11ClipboardTargets.hpp"
#include "HostKit/X11/Connection.hpp"
#include "HostKit/Selections/X11SelectionReader.hpp"
#include "HostKit/Selections/X11SelectionServer.hpp"
#include "HostKit/Platform/PlatformError.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <mutex>
#include <utility>

namespace skarvo {

namespace {

using Clock = std::chrono::steady_clock;

using NamedTargets = std::map<std::string, std::shared_ptr<const Bytes>>;

} // namespace

class X11SelectionClipboard::Worker {
public:
    Worker(X11Connection connection, const std::string& selection)
        : connection_(std::move(connection)), display_(connection_.display()) {
        int errorBase = 0;
        if (!XFixesQueryExtension(display_, &fixesEventBase_, &errorBase))
            throw PlatformError::unavailable("the XFixes extension, which tells of clipboard changes");
        window_ = XCreateSimpleWindow(display_, connection_.root(), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(display_, window_, PropertyChangeMask);
        selection_ = XInternAtom(display_, selection.c_str(), False);
        stampProperty_ = XInternAtom(display_, "SKARVO_TIMESTAMP", False);
        X11SelectionServer::Atoms atoms{selection_,
                                        XInternAtom(display_, "TARGETS", False),
                                        XInternAtom(display_, "TIMESTAMP", False),
                                        XInternAtom(display_, "INCR", False),
                                        XA_ATOM,
                                        XA_INTEGER};
        atoms_ = atoms;
        server_ = std::make_unique<X11SelectionServer>(display_, window_, atoms);
        X11SelectionServer::Atoms primaryAtoms = atoms;
        primaryAtoms.selection = XA_PRIMARY;
        primaryServer_ = std::make_unique<X11SelectionServer>(display_, window_, primaryAtoms);
        XFixesSelectSelectionInput(display_, window_, selection_,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        XFlush(display_);
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0)
            throw PlatformError::systemCall("clipboard wake-up eventfd", errno);
        xSocket_.assign(ConnectionNumber(display_));
        // From here on the connection is used on the worker only, until it has stopped.
        thread_.post([this] { serve(); });
    }

    // The worker is stopped before anything of it goes: a write waiting on the server gives up
    // at once, and writes not yet run are dropped unanswered.
    ~Worker() {
        stopping_.store(true);
        wakeUp();
        thread_.stop();
        if (xSocket_.is_open())
            xSocket_.release(); // borrowed: the connection closes it
        close(wake_);
        XDestroyWindow(display_, window_);
        XFlush(display_);
    }

    std::int64_t changeCount() const { return changeCount_.load(std::memory_order_acquire); }

    // Runs `job` on the clipboard's worker; false once it stops.
    bool post(std::function<void()> job) {
        if (stopping_.load())
            return false;
        thread_.post([this, job = std::move(job)] {
            if (stopping_.load())
                return;
            job();
            serve(); // the job's round trips may have queued events, and its answers wait to go out
        });
        return true;
    }

    // --- On the clipboard's thread --------------------------------------------------------

    std::optional<std::int64_t> write(ClipboardContent content) {
        std::map<Atom, std::shared_ptr<const Bytes>> offered;
        auto named = std::make_shared<NamedTargets>();
        for (auto& [name, bytes] : X11ClipboardTargets::targetsFor(std::move(content))) {
            offered.emplace(XInternAtom(display_, name.c_str(), False), bytes);
            named->emplace(name, std::move(bytes));
        }
        const Time time = serverTime();
        XSetSelectionOwner(display_, selection_, window_, time);
        if (XGetSelectionOwner(display_, selection_) != window_) {
            setOwned(nullptr);
            return std::nullopt;
        }
        server_->own(std::move(offered), time);
        setOwned(std::move(named));
        if (primaryServer_->owns()) {
            // The previous content offered as PRIMARY is not kept past its clipboard.
            XSetSelectionOwner(display_, XA_PRIMARY, None, time);
            primaryServer_->lose();
        }
        // Our own XFixes event bumps the count; the count it leaves is this write's.
        const bool seen = awaitEvent(
            [&](const XEvent& event) {
                if (event.type != fixesEventBase_ + XFixesSelectionNotify)
                    return false;
                const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
                return notify.selection == selection_ && notify.owner == window_ && notify.selection_timestamp == time;
            },
            Clock::now() + kRequestTimeout);
        (void)seen; // without the event (a server that is slow to tell) the count is as good as known
        return changeCount();
    }

    // The selection's content offered as PRIMARY too, from the same buffers, until another
    // program takes PRIMARY.
    bool offerAsPrimary() {
        if (!server_->owns())
            return false;
        if (selection_ == XA_PRIMARY)
            return true;
        const Time time = serverTime();
        XSetSelectionOwner(display_, XA_PRIMARY, window_, time);
        if (XGetSelectionOwner(display_, XA_PRIMARY) != window_)
            return false;
        primaryServer_->own(server_->offered(), time);
        XFlush(display_);
        return true;
    }

    Window window() const { return window_; }

    // What we serve while we own the selection, for reads on other threads; none otherwise.
    std::shared_ptr<const NamedTargets> owned() {
        std::lock_guard<std::mutex> guard(lock_);
        return owned_;
    }

private:
    void setOwned(std::shared_ptr<const NamedTargets> owned) {
        std::lock_guard<std::mutex> guard(lock_);
        owned_ = std::move(owned);
    }

    // Interrupts a job's wait on the server (awaitEvent) as the worker stops.
    void wakeUp() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wake_, &one, sizeof one);
    }

    // On the worker, whenever the connection or a transfer's deadline may have something: handles
    // the events that came, ends the transfers that stalled, sends what that left to send, and
    // waits again for the connection (once) and for the next deadline.
    void serve() {
        if (stopping_.load())
            return;
        do {
            pumpEvents();
            server_->dropStalled(Clock::now());
            primaryServer_->dropStalled(Clock::now());
            XFlush(display_);
        } while (XEventsQueued(display_, QueuedAlready) > 0);
        if (connection_.broken())
            return; // the server went away: nothing more will come
        if (!isWatching_) {
            isWatching_ = true;
            xSocket_.async_wait(asio::posix::stream_descriptor::wait_read, [this](std::error_code error) {
                isWatching_ = false;
                if (!error)
                    serve();
            });
        }
        std::optional<Clock::time_point> deadline = server_->nextDeadline();
        if (const std::optional<Clock::time_point> primary = primaryServer_->nextDeadline();
            primary && (!deadline || *primary < *deadline))
            deadline = primary;
        if (deadline == armedDeadline_)
            return;
        armedDeadline_ = deadline;
        deadline_.cancel();
        if (!deadline)
            return;
        deadline_.expires_at(*deadline);
        deadline_.async_wait([this](std::error_code error) {
            if (error)
                return; // another deadline took its place
            armedDeadline_.reset();
            serve();
        });
    }

    void pumpEvents() {
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            dispatch(event);
        }
    }

    // Within a job: waits until the X connection or the wake-up has something, or `timeout`
    // passed.
    void waitForActivity(std::optional<Clock::duration> timeout) {
        XFlush(display_);
        if (XPending(display_))
            return;
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
        int millis = -1;
        if (timeout)
            millis = static_cast<int>(std::clamp<std::int64_t>(
                std::chrono::ceil<std::chrono::milliseconds>(*timeout).count(), 0, INT_MAX));
        ::poll(fds, 2, millis);
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t ignored = ::read(wake_, &count, sizeof count);
        }
    }

    bool isStopping() const { return stopping_.load(); }

    // Handles every event that comes meanwhile (so the owner keeps serving while we read) and
    // answers whether one matching `wanted` came before the deadline.
    template <typename Wanted> std::optional<XEvent> awaitEventCopy(Wanted wanted, Clock::time_point deadline) {
        for (;;) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                dispatch(event);
                if (wanted(event))
                    return event;
            }
            const Clock::time_point now = Clock::now();
            if (now >= deadline || isStopping())
                return std::nullopt;
            waitForActivity(deadline - now);
        }
    }

    template <typename Wanted> bool awaitEvent(Wanted wanted, Clock::time_point deadline) {
        return awaitEventCopy(std::move(wanted), deadline).has_value();
    }

    void dispatch(const XEvent& event) {
        if (event.type == fixesEventBase_ + XFixesSelectionNotify) {
            const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            if (notify.selection == selection_)
                changeCount_.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
        switch (event.type) {
        case SelectionRequest:
            if (event.xselectionrequest.selection == XA_PRIMARY && selection_ != XA_PRIMARY)
                primaryServer_->answer(event.xselectionrequest, Clock::now());
            else
                server_->answer(event.xselectionrequest, Clock::now());
            return;
        case SelectionClear:
            if (event.xselectionclear.window != window_)
                return;
            if (event.xselectionclear.selection == selection_) {
                server_->lose();
                setOwned(nullptr);
            } else if (event.xselectionclear.selection == XA_PRIMARY) {
                primaryServer_->lose();
            }
            return;
        case PropertyNotify:
            if (event.xproperty.window != window_) {
                server_->propertyDeleted(event.xproperty, Clock::now());
                primaryServer_->propertyDeleted(event.xproperty, Clock::now());
            }
            return;
        default: return;
        }
    }

    // A server timestamp for taking the selection (ICCCM: never CurrentTime): the time of a
    // property change on our own window.
    Time serverTime() {
        XChangeProperty(display_, window_, stampProperty_, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
        const std::optional<XEvent> event = awaitEventCopy(
            [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == window_ && e.xproperty.atom == stampProperty_;
            },
            Clock::now() + kRequestTimeout);
        return event ? event->xproperty.time : CurrentTime;
    }

    X11Connection connection_;
    Display* display_;
    int fixesEventBase_ = 0;
    Window window_ = 0;
    Atom selection_ = None;
    Atom stampProperty_ = None;
    X11SelectionServer::Atoms atoms_{};
    std::unique_ptr<X11SelectionServer> server_;
    std::unique_ptr<X11SelectionServer> primaryServer_;
    std::atomic<std::int64_t> changeCount_{0};
    int wake_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex lock_; // guards owned_, which reads on other threads take
    std::shared_ptr<const NamedTargets> owned_;
    // The waits on the worker's executor are declared after it, so they go before it does, and
    // only once the destructor has stopped it.
    WorkerThread thread_{"x-clipboard"};
    asio::posix::stream_descriptor xSocket_{thread_.executor()};
    asio::steady_timer deadline_{thread_.executor()};
    bool isWatching_ = false;                         // on the worker
    std::optional<Clock::time_point> armedDeadline_; // on the worker
};

X11SelectionClipboard::X11SelectionClipboard(const std::string& displayName, const std::string& selection) {
    const std::string name = selection.empty() ? kGeneralSelection : selection;
    std::optional<X11Connection> connection = X11Connection::open(displayName);
    if (!connection)
        throw PlatformError::unavailable("X display '" + displayName + "' for the clipboard");
    worker_ = std::make_unique<Worker>(std::move(*connection), name);
    reader_ = std::make_unique<X11SelectionReader>(displayName, name);
    isGeneral_ = name == kGeneralSelection;
}

// The worker's thread is stopped and joined here; no read is under way, since a read holds
// the clipboard.
X11SelectionClipboard::~X11SelectionClipboard() = default;

std::int64_t X11SelectionClipboard::changeCount() const { return worker_->changeCount(); }

bool X11SelectionClipboard::isGeneral() const { return isGeneral_; }

HostClipboard::ReadResult X11SelectionClipboard::read(std::stop_token stop) {
    std::lock_guard<std::mutex> guard(readLock_);
    const Window owner = reader_->owner();
    if (owner == None)
        return ReadResult{ReadResult::Empty{}};
    SelectionOffer offer;
    if (owner == worker_->window()) {
        // Our own selection reads from what we serve, without a round trip through the server.
        const std::shared_ptr<const NamedTargets> owned = worker_->owned();
        if (!owned)
            return ReadResult{ReadResult::Empty{}};
        for (const auto& [name, bytes] : *owned)
            offer.targets.push_back(name);
        offer.fetch = [owned](const std::string& target, std::size_t) -> SelectionFetched {
            const auto found = owned->find(target);
            return found == owned->end() ? SelectionFetched{} : SelectionFetched{*found->second};
        };
        return X11ClipboardTargets::read(offer);
    }
    // One budget for the whole read: an owner that drips each of its targets stretches it once.
    X11SelectionReader::Budget budget(Clock::now());
    std::optional<std::vector<std::string>> targets = reader_->targets(budget, stop);
    if (!targets)
        return ReadResult{ReadResult::Empty{}};
    offer.targets = std::move(*targets);
    offer.fetch = [this, stop, &budget](const std::string& target, std::size_t limit) {
        return reader_->fetch(target, limit, budget, stop);
    };
    return X11ClipboardTargets::read(offer);
}

void X11SelectionClipboard::offerAsPrimarySelection(std::function<void(bool offered)> done) {
    if (!worker_->post([this, done] {
            const bool offered = worker_->offerAsPrimary();
            if (done)
                done(offered);
        }) &&
        done)
        done(false);
}

void X11SelectionClipboard::write(ClipboardContent content, Written written) {
    auto job = [this, content = std::move(content), written]() mutable {
        const std::optional<std::int64_t> changeCount = worker_->write(std::move(content));
        if (written)
            written(changeCount);
    };
    if (!worker_->post(std::move(job)) && written)
        written(std::nullopt);
}

} // namespace skarvo
