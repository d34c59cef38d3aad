// DesktopChanges.cpp
#include "HostKit/X11/DesktopChanges.hpp"

#include "HostKit/X11/Connection.hpp"
#include "HostKit/Platform/HostLog.hpp"

#include <asio/posix/stream_descriptor.hpp>

#include <poll.h>

#include <optional>

namespace skarvo {
namespace {

class Registration final : public DesktopChanges::Observation {
public:
    Registration(std::function<void()> forget) : forget_(std::move(forget)) {}
    ~Registration() override { forget_(); }

private:
    std::function<void()> forget_;
};

} // namespace

// The connection and the wait on its socket; lives on the worker. The descriptor only borrows the
// connection's socket, which Xlib closes.
struct X11DesktopChanges::Watch {
    explicit Watch(asio::io_context::executor_type executor) : socket(executor) {}
    ~Watch() {
        if (socket.is_open())
            socket.release();
    }

    std::optional<X11Connection> connection;
    asio::posix::stream_descriptor socket;
};

std::shared_ptr<X11DesktopChanges> X11DesktopChanges::make(std::string displayName) {
    return std::shared_ptr<X11DesktopChanges>(new X11DesktopChanges(std::move(displayName)));
}

// The worker calls observers under the lock, so it is stopped and joined with the lock let go.
// Its jobs run before it ends: the last one closes the connection on the worker that used it.
X11DesktopChanges::~X11DesktopChanges() {
    std::unique_lock held(lock_);
    observers_.clear();
    std::unique_ptr<WorkerThread> worker = std::move(worker_);
    held.unlock();
    if (!worker)
        return;
    worker->post([watch = std::move(watch_)]() mutable { watch.reset(); });
    worker->stop();
}

std::unique_ptr<DesktopChanges::Observation> X11DesktopChanges::observe(std::function<void()> changed) {
    std::lock_guard guard(lock_);
    const std::uint64_t id = nextID_++;
    observers_.emplace(id, std::move(changed));
    if (!worker_) {
        worker_ = std::make_unique<WorkerThread>("desktop-watch");
        watch_ = std::make_shared<Watch>(worker_->executor());
        // The object outlives its worker (the destructor stops it), so the jobs may use `this`.
        worker_->post([this, watch = watch_.get()] {
            std::optional<X11Connection> opened = X11Connection::open(displayName_);
            if (!opened) {
                HostLog::write(LogLevel::info, "overview", "no X display to watch for desktop switches");
                return;
            }
            watch->connection.emplace(std::move(*opened));
            Display* display = watch->connection->display();
            XSelectInput(display, watch->connection->root(), PropertyChangeMask);
            XFlush(display);
            watch->socket.assign(ConnectionNumber(display));
            waitForEvents(watch);
        });
    }
    return std::make_unique<Registration>([weak = weak_from_this(), id] {
        if (auto self = weak.lock())
            self->forget(id);
    });
}

// The watch keeps running without observers: ending an observation happens on a session's
// strand, which must not wait for a thread to end.
void X11DesktopChanges::forget(std::uint64_t id) {
    std::lock_guard guard(lock_);
    observers_.erase(id);
}

void X11DesktopChanges::waitForEvents(Watch* watch) {
    watch->socket.async_wait(asio::posix::stream_descriptor::wait_read, [this, watch](std::error_code error) {
        if (error)
            return; // the worker is stopping
        Display* display = watch->connection->display();
        bool switched = false;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == PropertyNotify && event.xproperty.atom == watch->connection->atoms().currentDesktop)
                switched = true;
        }
        pollfd state{ConnectionNumber(display), POLLIN, 0};
        if (watch->connection->broken() || (::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR))))
            return; // the server went away
        if (switched)
            notify();
        waitForEvents(watch);
    });
}

void X11DesktopChanges::notify() {
    std::lock_guard guard(lock_);
    for (const auto& [id, changed] : observers_)
        changed();
}

} // namespace skarvo
