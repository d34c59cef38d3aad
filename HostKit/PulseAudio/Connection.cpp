// Connection.cpp
#include "HostKit/PulseAudio/Connection.hpp"

#include <stdexcept>

namespace skarvo {

PulseConnection::PulseConnection(const std::string& threadName, const std::string& clientName)
    : clientName_(clientName) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        throw std::runtime_error("could not make a sound main loop");
    pa_threaded_mainloop_set_name(loop_, threadName.c_str());
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_free(loop_);
        throw std::runtime_error("could not start the sound main loop");
    }
}

PulseConnection::~PulseConnection() {
    {
        const Lock lock(*this);
        dropContext();
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void PulseConnection::dropContext() {
    if (!context_)
        return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
    wasReady_ = false;
}

bool PulseConnection::isReady() const { return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }

void PulseConnection::stateChanged(pa_context* context, void* opaque) {
    auto* self = static_cast<PulseConnection*>(opaque);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY && !self->wasReady_) {
        self->wasReady_ = true;
        if (self->onReady)
            self->onReady();
    } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        self->wasReady_ = false;
        if (self->onLost)
            self->onLost();
    }
    self->signal();
}

bool PulseConnection::connectAsync() {
    dropContext();
    context_ = pa_context_new(api(), clientName_.c_str());
    if (!context_)
        return false;
    pa_context_set_state_callback(context_, &PulseConnection::stateChanged, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        return false;
    }
    return true;
}

void PulseConnection::disconnect() { dropContext(); }

pa_context* PulseConnection::context() {
    if (isReady())
        return context_;
    if (inLoopThread())
        return nullptr;
    // An attempt under way (another caller waits for it with the lock released) is joined, not
    // dropped: dropping it would pull the context from under that caller.
    if (!context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
        dropContext();
        // Without a server address in the environment libpulse would look in places a headless
        // host has not got; it fails quickly either way, and never starts a server of its own.
        context_ = pa_context_new(api(), clientName_.c_str());
        if (!context_)
            return nullptr;
        pa_context_set_state_callback(context_, &PulseConnection::stateChanged, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            dropContext();
            return nullptr;
        }
    }
    const pa_context* const attempt = context_;
    for (;;) {
        // Another waiter may have ended this attempt meanwhile, and perhaps begun the next.
        if (context_ != attempt)
            return isReady() ? context_ : nullptr;
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY)
            return context_;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            dropContext();
            return nullptr;
        }
        pa_threaded_mainloop_wait(loop_);
    }
}

bool PulseConnection::wait(pa_operation* operation) {
    if (!operation)
        return false;
    bool done = false;
    if (!inLoopThread()) {
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && isReady())
            pa_threaded_mainloop_wait(loop_);
        done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    }
    // An operation given up on must not call back into the caller's finished frame.
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return done;
}

} // namespace skarvo
