// Connection.hpp
//
// One libpulse client: a threaded main loop with a thread name of its own and a context on it.
// The context connects on first use and again after the sound server went away; without a
// server every use answers "not connected" at once (no autospawn).
//
// Callers hold the loop's lock (Lock) around every libpulse call. Waiting for an operation
// (`wait`) is only allowed off the loop's thread; on it, `wait` gives up at once.
#pragma once

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

#include <functional>
#include <string>

namespace skarvo {

class PulseConnection {
public:
    // `threadName` names the loop's thread; `clientName` is what the server lists.
    PulseConnection(const std::string& threadName, const std::string& clientName);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    class Lock {
    public:
        explicit Lock(PulseConnection& connection) : loop_(connection.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // The ready context, connecting first when needed (or waiting for the attempt another caller
    // has under way); null without a server. Needs the lock and must run off the loop's thread
    // when a connection is to be made.
    pa_context* context();
    // Starts connecting without waiting: onReady or onLost follow on the loop's thread. False
    // when not even the attempt could be made. Needs the lock.
    bool connectAsync();
    // Drops the context; no callback of it comes afterwards. Needs the lock.
    void disconnect();
    // The context as it is, ready or not (for the loop's own callbacks).
    pa_context* currentContext() const noexcept { return context_; }
    bool isReady() const;

    // Waits, holding the lock, until the operation has finished or failed; then releases it.
    // False when it did not finish (the server went away, or called on the loop's thread).
    bool wait(pa_operation* operation);
    // Wakes a waiter: called by every completion callback.
    void signal() { pa_threaded_mainloop_signal(loop_, 0); }

    bool inLoopThread() const { return pa_threaded_mainloop_in_thread(loop_) != 0; }
    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop_); }

    // Told (on the loop's thread, lock held) each time a new context has become ready, and when
    // a context failed or ended, ready before or not.
    std::function<void()> onReady;
    std::function<void()> onLost;

private:
    static void stateChanged(pa_context* context, void* self);
    void dropContext();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::string clientName_;
    bool wasReady_ = false;
};

// Runs `completion` with the data of a libpulse callback and signals the connection: the common
// shape of the info callbacks below.
template <typename Info>
struct PulseReply {
    PulseConnection* connection = nullptr;
    std::function<void(const Info*)> take;

    static void list(pa_context*, const Info* info, int eol, void* self) {
        auto* reply = static_cast<PulseReply*>(self);
        if (eol == 0 && info && reply->take)
            reply->take(info);
        if (eol != 0)
            reply->connection->signal();
    }
};

} // namespace skarvo
