// X11SelectionClipboard.cpp
#include "HostKit/Linux/X11SelectionClipboard.hpp"

#include "HostKit/Linux/X11ClipboardTargets.hpp"
#include "HostKit/Linux/X11Connection.hpp"
#include "HostKit/Linux/X11SelectionServer.hpp"
#include "HostKit/Platform/PlatformError.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace skarvo {

namespace {

using Clock = std::chrono::steady_clock;

// A hostile owner's INCR transfer that we stopped keeping is drained (so the property is free
// for the next request) for at most this long.
constexpr std::chrono::seconds kDrainLimit{5};

// Reads, writes and watches one X selection from a thread of its own. The public methods hand jobs
// to the Worker: read() waits for the target list and then for each fetch, while write() returns
// at once and reports through its callback. The worker thread alternates between jobs and X
// events, and a job that waits for an X answer keeps dispatching events, so other clients are
// served meanwhile. Only the change count is read directly, as an atomic.
struct XFreeDeleter {
    void operator()(void* data) const {
        if (data)
            XFree(data);
    }
};

} // namespace

// Once thread_ runs, only that thread uses the Display, the window and server_; the constructor
// uses them before it starts and the destructor after it is joined. lock_ guards jobs_ and
// stopping_ and nothing else. A job must not use call(), because it would wait for the thread it
// is running on.
class X11SelectionClipboard::Worker {
public:
    Worker(X11Connection connection, const std::string& selection)
        : connection_(std::move(connection)), display_(connection_.display()) {
        int errorBase = 0;
        if (!XFixesQueryExtension(display_, &fixesEventBase_, &errorBase))
            throw PlatformError::unavailable("the XFixes extension, which tells of clipboard changes");
        // Never mapped, so nothing appears on screen. It acts as selection owner, as requestor,
        // and as holder of the properties that answers arrive in.
        window_ = XCreateSimpleWindow(display_, connection_.root(), -10, -10, 1, 1, 0, 0, 0);
        // serverTime() and the INCR loop in convert() wait for PropertyNotify on this window;
        // without this mask both would run into their timeouts.
        XSelectInput(display_, window_, PropertyChangeMask);
        selection_ = XInternAtom(display_, selection.c_str(), False);
        readProperty_ = XInternAtom(display_, "SKARVO_SELECTION", False);
        stampProperty_ = XInternAtom(display_, "SKARVO_TIMESTAMP", False);
        X11SelectionServer::Atoms atoms{selection_,
                                        XInternAtom(display_, "TARGETS", False),
                                        XInternAtom(display_, "TIMESTAMP", False),
                                        XInternAtom(display_, "INCR", False),
                                        XA_ATOM,
                                        XA_INTEGER};
        atoms_ = atoms;
        server_ = std::make_unique<X11SelectionServer>(display_, window_, atoms);
        // The three masks cover a new owner, an owner whose window was destroyed and an owner that
        // disconnected, so a clipboard that merely vanishes raises the change count as well.
        XFixesSelectSelectionInput(display_, window_, selection_,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        XFlush(display_);
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0)
            throw PlatformError::systemCall("clipboard wake-up eventfd", errno);
        // Started last, since run() uses all that was set up above.
        thread_ = std::thread([this] { run(); });
    }

    ~Worker() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        wakeUp();
        // The thread must have ended before the window and the descriptor go, as it uses both
        // until it returns.
        thread_.join();
        jobs_.clear(); // their promises break: waiting readers see nothing
        close(wake_);
        XDestroyWindow(display_, window_);
        XFlush(display_);
    }

    std::int64_t changeCount() const { return changeCount_.load(std::memory_order_acquire); }

    // Runs `job` on the clipboard's thread; false once it stops.
    bool post(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_)
                return false;
            jobs_.push_back(std::move(job));
        }
        wakeUp();
        return true;
    }

    // Runs `work` there and waits for its answer; none once the thread stops.
    template <typename Result> std::optional<Result> call(std::function<Result(Worker&)> work) {
        auto promise = std::make_shared<std::promise<Result>>();
        std::future<Result> future = promise->get_future();
        if (!post([this, promise, work = std::move(work)] { promise->set_value(work(*this)); }))
            return std::nullopt;
        try {
            return future.get();
        } catch (const std::future_error&) {
            return std::nullopt;
        }
    }

    // --- On the clipboard's thread --------------------------------------------------------

    // The owner's target names; none when there is no owner or it does not answer TARGETS.
    std::optional<std::vector<std::string>> targets() {
        std::vector<Atom> atoms;
        // Our own content is answered from memory, with no conversion through the server.
        if (isOwnedHere()) {
            for (const auto& [target, data] : server_->offered())
                atoms.push_back(target);
        } else {
            if (XGetSelectionOwner(display_, selection_) == None)
                return std::nullopt;
            // The limit is in bytes, at four bytes per atom in the property: 65,536 bytes are room
            // for 16,384 targets.
            std::optional<Converted> answer = convert(atoms_.targets, 64 * 1024);
            // Anything but a list of atoms is refused. This includes a list sent by INCR, since
            // convert() marks what it reassembles as format 8.
            if (!answer || answer->type != XA_ATOM || answer->format != 32)
                return std::nullopt;
            atoms.assign(answer->items.begin(), answer->items.end());
        }
        std::vector<std::string> names;
        for (Atom atom : atoms) {
            // XGetAtomName would raise a BadAtom error for None.
            if (atom == None)
                continue;
            std::unique_ptr<char, XFreeDeleter> name(XGetAtomName(display_, atom));
            if (name)
                names.emplace_back(name.get());
        }
        return names;
    }

    std::optional<Bytes> fetch(const std::string& target, std::size_t limit) {
        const Atom atom = XInternAtom(display_, target.c_str(), False);
        if (isOwnedHere()) {
            const auto offered = server_->offered().find(atom);
            if (offered == server_->offered().end())
                return std::nullopt;
            // A copy of the whole target; `limit` is not applied here, so the caller has to check
            // the size itself.
            return *offered->second;
        }
        std::optional<Converted> answer = convert(atom, limit);
        // Only byte data is passed on; a target answered as 16-bit or 32-bit items counts as
        // refused.
        if (!answer || answer->format != 8)
            return std::nullopt;
        return std::move(answer->bytes);
    }

    std::optional<std::int64_t> write(const ClipboardContent& content) {
        std::map<Atom, std::shared_ptr<const Bytes>> offered;
        // If two entries had the same name, emplace would keep the first.
        for (auto& [name, bytes] : X11ClipboardTargets::targetsFor(content))
            offered.emplace(XInternAtom(display_, name.c_str(), False),
                            std::make_shared<const Bytes>(std::move(bytes)));
        const Time time = serverTime();
        XSetSelectionOwner(display_, selection_, window_, time);
        // The server silently ignores a request whose time is older than the last change of owner,
        // so success shows only by asking who owns the selection now.
        if (XGetSelectionOwner(display_, selection_) != window_)
            return std::nullopt;
        // No event is dispatched between taking the selection and this call, so a request that
        // arrives in that gap stays queued until the data is in place.
        server_->own(std::move(offered), time);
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

private:
    struct Converted {
        Atom type = None;
        int format = 0;
        Bytes bytes;                     // format 8
        std::vector<unsigned long> items; // format 32
    };

    // Both halves are needed: server_ knows whether there is content to offer, while the X server
    // already knows of a new owner whose SelectionClear we have not read yet.
    bool isOwnedHere() const {
        return server_->owns() && XGetSelectionOwner(display_, selection_) == window_;
    }

    void wakeUp() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wake_, &one, sizeof one);
    }

    void run() {
        for (;;) {
            // Swapped out so that the jobs run without the lock; post() can then be called while a
            // job waits seconds for an owner.
            std::deque<std::function<void()>> jobs;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (stopping_)
                    return;
                jobs.swap(jobs_);
            }
            for (std::function<void()>& job : jobs)
                job();
            pumpEvents();
            server_->dropStalled(Clock::now());
            // Without a deadline the wait has no time limit.
            std::optional<Clock::time_point> deadline = server_->nextDeadline();
            waitForActivity(deadline ? std::optional(*deadline - Clock::now()) : std::nullopt);
        }
    }

    void pumpEvents() {
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            dispatch(event);
        }
    }

    // Waits until the X connection or the wake-up has something, or `timeout` passed.
    void waitForActivity(std::optional<Clock::duration> timeout) {
        XFlush(display_);
        // Flushing or an earlier call may have moved events from the socket into Xlib's queue,
        // where poll() does not see them.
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

    bool isStopping() {
        std::lock_guard<std::mutex> guard(lock_);
        return stopping_;
    }

    // Handles every event that comes meanwhile (so the owner keeps serving while we read) and
    // answers whether one matching `wanted` came before the deadline.
    template <typename Wanted> std::optional<XEvent> awaitEventCopy(Wanted wanted, Clock::time_point deadline) {
        for (;;) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                // Dispatched before the test, so the state that the event changes, such as the
                // change count, is up to date when the caller gets its match.
                dispatch(event);
                if (wanted(event))
                    return event;
            }
            // The deadline is looked at only after the queue is empty, so an event that is already
            // here counts even when time has run out.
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
        // The server assigns extension event numbers at run time, so this one is compared with the
        // base from the constructor and cannot be a case label below.
        if (event.type == fixesEventBase_ + XFixesSelectionNotify) {
            const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            if (notify.selection == selection_)
                changeCount_.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
        switch (event.type) {
        case SelectionRequest: server_->answer(event.xselectionrequest, Clock::now()); return;
        case SelectionClear:
            if (event.xselectionclear.selection == selection_ && event.xselectionclear.window == window_)
                server_->lose();
            return;
        case PropertyNotify:
            // Properties on other windows belong to requestors that server_ is sending to. Those
            // on our own window concern reads and timestamps, which the waiting code picks out
            // itself.
            if (event.xproperty.window != window_)
                server_->propertyDeleted(event.xproperty, Clock::now());
            return;
        default: return;
        }
    }

    // A server timestamp for taking the selection (ICCCM: never CurrentTime): the time of a
    // property change on our own window.
    Time serverTime() {
        // Appending no items leaves the property's value as it is but still produces a
        // PropertyNotify, which carries the server's time.
        XChangeProperty(display_, window_, stampProperty_, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
        const std::optional<XEvent> event = awaitEventCopy(
            [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == window_ && e.xproperty.atom == stampProperty_;
            },
            Clock::now() + kRequestTimeout);
        return event ? event->xproperty.time : CurrentTime;
    }

    struct Property {
        Converted value;
        // The property held only the INCR marker; the data follows in chunks.
        bool isIncremental = false;
        bool isComplete = true;
    };

    // Reads and deletes our property, at most `limit` bytes (more is left unread and reported
    // as incomplete).
    std::optional<Property> takeProperty(std::size_t limit) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* raw = nullptr;
        // Xlib counts the length in units of four bytes, and the extra two units make an excess
        // visible. A limit of 10 asks for 4 units, or 16 bytes: 11 bytes arrive whole and exceed
        // the limit, while 20 leave 4 unread and count as incomplete.
        const long length = static_cast<long>(std::min<std::size_t>(limit / 4 + 2, LONG_MAX / 4));
        if (XGetWindowProperty(display_, window_, readProperty_, 0, length, True, AnyPropertyType, &type, &format,
                               &count, &after, &raw) != Success)
            return std::nullopt;
        std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
        Property property;
        property.value.type = type;
        property.value.format = format;
        property.isIncremental = type == atoms_.incr;
        property.isComplete = after == 0;
        if (!data)
            return property;
        // `count` is in items of the given format, not in bytes: three atoms give 3. Format 16
        // matches neither branch and leaves the value empty.
        if (format == 8)
            property.value.bytes.assign(data.get(), data.get() + count);
        else if (format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data.get()); // Xlib hands out longs
            property.value.items.assign(items, items + count);
        }
        return property;
    }

    // One conversion of the selection to `target`, with INCR reassembly; none when refused,
    // timed out or malformed. Stops keeping bytes past `limit` and then answers what it has,
    // which is more than `limit`.
    std::optional<Converted> convert(Atom target, std::size_t limit) {
        // The server deletes a property on reading only when it was read to its end, so an answer
        // that was over the limit may still be here from the previous conversion.
        XDeleteProperty(display_, window_, readProperty_);
        XConvertSelection(display_, selection_, target, readProperty_, window_, CurrentTime);
        const std::optional<XEvent> notified = awaitEventCopy(
            [&](const XEvent& e) {
                // The target is compared too, so a late answer to an earlier conversion that timed
                // out is not taken for this one.
                return e.type == SelectionNotify && e.xselection.requestor == window_ &&
                       e.xselection.selection == selection_ && e.xselection.target == target;
            },
            Clock::now() + kRequestTimeout);
        // A property of None is how an owner refuses a target.
        if (!notified || notified->xselection.property == None)
            return std::nullopt;
        std::optional<Property> first = takeProperty(limit);
        if (!first)
            return std::nullopt;
        if (!first->isIncremental) {
            // Cut to one byte over: with a limit of 10, the 16 bytes read become 11, which the
            // caller recognises as too large.
            if (!first->isComplete)
                first->value.bytes.resize(limit + 1); // over the limit: its exact size does not matter
            return std::move(first->value);
        }
        // INCR: deleting the property (done by reading it) asks for each next chunk.
        Converted whole;
        whole.format = 8;
        const Clock::time_point started = Clock::now();
        bool isKeeping = true;
        for (;;) {
            // Only PropertyNewValue counts, because our own deletion also raises a PropertyNotify.
            // The timeout starts anew for each chunk, so a slow but steady owner is heard to the
            // end.
            const bool arrived = awaitEvent(
                [&](const XEvent& e) {
                    return e.type == PropertyNotify && e.xproperty.window == window_ &&
                           e.xproperty.atom == readProperty_ && e.xproperty.state == PropertyNewValue;
                },
                Clock::now() + kRequestTimeout);
            if (!arrived)
                return std::nullopt;
            std::optional<Property> chunk = takeProperty(X11SelectionServer::kChunkBytes * 64);
            if (!chunk)
                return std::nullopt;
            if (chunk->value.format != 8 && !chunk->value.bytes.empty())
                return std::nullopt;
            if (chunk->value.bytes.empty() && chunk->isComplete)
                break; // the empty chunk ends it
            whole.type = chunk->value.type;
            // The chunk that crosses the limit is still kept whole. With a limit of 100 and chunks
            // of 40, keeping stops at 120; later chunks are read and dropped, and the 120 tell the
            // caller that it was too much. The drain limit is measured from the start of the
            // transfer.
            if (isKeeping) {
                whole.bytes.insert(whole.bytes.end(), chunk->value.bytes.begin(), chunk->value.bytes.end());
                isKeeping = whole.bytes.size() <= limit;
            } else if (Clock::now() - started > kDrainLimit) {
                break; // an owner that never ends: we stop listening, it times out on its own
            }
        }
        return whole;
    }

    // Declared first and so destroyed last: display_ is borrowed from it, and server_ works on the
    // same display.
    X11Connection connection_;
    Display* display_;
    int fixesEventBase_ = 0;
    Window window_ = 0;
    Atom selection_ = None;
    Atom readProperty_ = None;
    Atom stampProperty_ = None;
    X11SelectionServer::Atoms atoms_{};
    std::unique_ptr<X11SelectionServer> server_;
    // Starts at 0 for each worker, so counts mean something only when compared with others from
    // the same object.
    std::atomic<std::int64_t> changeCount_{0};
    int wake_ = -1;
    std::mutex lock_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// An empty selection name means the general clipboard. Throws when the display does not open or
// the worker cannot be set up, so an object that exists has a running worker.
X11SelectionClipboard::X11SelectionClipboard(const std::string& displayName, const std::string& selection) {
    const std::string name = selection.empty() ? kGeneralSelection : selection;
    std::optional<X11Connection> connection = X11Connection::open(displayName);
    if (!connection)
        throw PlatformError::unavailable("X display '" + displayName + "' for the clipboard");
    worker_ = std::make_unique<Worker>(std::move(*connection), name);
    isGeneral_ = name == kGeneralSelection;
}

// Defined here, where Worker is a complete type, because deleting it through worker_ requires
// that.
X11SelectionClipboard::~X11SelectionClipboard() = default;

std::int64_t X11SelectionClipboard::changeCount() const { return worker_->changeCount(); }

bool X11SelectionClipboard::isGeneral() const { return isGeneral_; }

// Blocks the caller until the owner has answered or timed out. It must not be called on the
// clipboard's thread, for example from a Written callback, as it would wait for itself.
HostClipboard::ReadResult X11SelectionClipboard::read() {
    std::optional<std::optional<std::vector<std::string>>> targets =
        worker_->call<std::optional<std::vector<std::string>>>([](Worker& worker) { return worker.targets(); });
    // The outer optional is empty when the worker has stopped, the inner one when nobody owns the
    // selection or the owner gave no usable list; both read as an empty clipboard.
    if (!targets || !*targets)
        return ReadResult{ReadResult::Empty{}};
    SelectionOffer offer;
    offer.targets = std::move(**targets);
    // Each fetch is a job of its own, so other jobs may run between two targets. Capturing `this`
    // is enough because the offer lives only as long as this call.
    offer.fetch = [this](const std::string& target, std::size_t limit) -> std::optional<Bytes> {
        std::optional<std::optional<Bytes>> bytes = worker_->call<std::optional<Bytes>>(
            [target, limit](Worker& worker) { return worker.fetch(target, limit); });
        return bytes ? std::move(*bytes) : std::nullopt;
    };
    return X11ClipboardTargets::read(offer);
}

// `written` normally runs on the clipboard's thread, with no count when the selection could not be
// taken. If the job is refused, it runs on the caller's thread before this returns.
void X11SelectionClipboard::write(ClipboardContent content, Written written) {
    // `written` is copied, not moved, since it is needed again below when the job is refused.
    auto job = [this, content = std::move(content), written]() {
        const std::optional<std::int64_t> changeCount = worker_->write(content);
        if (written)
            written(changeCount);
    };
    if (!worker_->post(std::move(job)) && written)
        written(std::nullopt);
}

} // namespace skarvo
