// X11DesktopChanges.cpp
#include "HostKit/Linux/X11DesktopChanges.hpp"

#include "HostKit/Linux/X11Connection.hpp"
#include "HostKit/Platform/HostLog.hpp"

#include <poll.h>
#include <sys/eventfd.h>

#include <vector>

namespace skarvo {
namespace {

// Turns changes of the root window's current-desktop property into calls to the registered
// observers. observe() files the callback under a number and starts the watcher thread if there is
// none; the thread drains its X events and calls the observers through notify(); destroying the
// returned Registration removes the number. The lock is held during callbacks, so a callback must
// not call observe() or end an observation of the same object: both take that lock.
class Registration final : public DesktopChanges::Observation {
public:
    Registration(std::function<void()> forget) : forget_(std::move(forget)) {}
    ~Registration() override { forget_(); }

private:
    std::function<void()> forget_;
};

} // namespace

std::shared_ptr<X11DesktopChanges> X11DesktopChanges::make(std::string displayName) {
    return std::shared_ptr<X11DesktopChanges>(new X11DesktopChanges(std::move(displayName)));
}

X11DesktopChanges::~X11DesktopChanges() {
    std::unique_lock held(lock_);
    // Emptied before stopLocked() lets go of the lock, so a last notify() finds nobody to call.
    observers_.clear();
    stopLocked(held);
}

std::unique_ptr<DesktopChanges::Observation> X11DesktopChanges::observe(std::function<void()> changed) {
    std::lock_guard guard(lock_);
    const std::uint64_t id = nextID_++;
    observers_.emplace(id, std::move(changed));
    // A watcher that has returned stays joinable and is not started again; after a failed eventfd
    // the next observe() retries.
    if (!watcher_.joinable())
        startLocked();
    // Held weakly, so an observation may outlive this object and does not keep it alive.
    return std::make_unique<Registration>([weak = weak_from_this(), id] {
        if (auto self = weak.lock())
            self->forget(id);
    });
}

// The watcher keeps running without observers: ending an observation happens on a session's
// strand, which must not wait for a thread to end.
void X11DesktopChanges::forget(std::uint64_t id) {
    std::lock_guard guard(lock_);
    observers_.erase(id);
}

void X11DesktopChanges::startLocked() {
    stop_ = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop_.isValid())
        return;
    watcher_ = std::thread([this, stop = stop_.get()] { watch(stop); });
}

// The watcher calls observers under the lock, so it is stopped and joined with the lock let go.
void X11DesktopChanges::stopLocked(std::unique_lock<std::mutex>& held) {
    if (!watcher_.joinable())
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
    std::thread watcher = std::move(watcher_);
    // Stays open until after the join, because the watcher polls this descriptor by its number.
    FileDescriptor stop = std::move(stop_);
    held.unlock();
    watcher.join();
    held.lock();
}

void X11DesktopChanges::watch(int stop) {
    std::optional<X11Connection> connection = X11Connection::open(displayName_);
    if (!connection) {
        HostLog::write(LogLevel::info, "overview", "no X display to watch for desktop switches");
        return;
    }
    Display* display = connection->display();
    XSelectInput(display, connection->root(), PropertyChangeMask);
    XFlush(display);
    const Atom currentDesktop = connection->atoms().currentDesktop;
    for (;;) {
        pollfd waits[2] = {{ConnectionNumber(display), POLLIN, 0}, {stop, POLLIN, 0}};
        // Events already in Xlib's queue do not show on the socket, so poll() is skipped while
        // there are some.
        if (XPending(display) == 0 && ::poll(waits, 2, -1) < 0)
            continue;
        if (waits[1].revents != 0)
            return;
        // One flag for the whole batch: three switches queued together make one notify().
        bool switched = false;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == PropertyNotify && event.xproperty.atom == currentDesktop)
                switched = true;
        }
        if (waits[0].revents & (POLLHUP | POLLERR))
            return; // the server went away
        if (switched)
            notify();
    }
}

void X11DesktopChanges::notify() {
    std::lock_guard guard(lock_);
    for (const auto& [id, changed] : observers_)
        changed();
}

} // namespace skarvo
