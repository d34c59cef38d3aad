// CallbackGate.hpp
//
// Lets a backend that runs its own thread report to the engine without ever reporting late.
// Each report is posted to the engine's executor tagged with the registration (a publish, a
// start) it belongs to; when it runs there it is dropped unless that registration is still the
// current one. Reports run under the gate's lock, so `open` and `close` called from any thread
// wait for a report in progress, and once they return no report of an earlier registration
// runs. The lock is recursive: a report may itself call `open` or `close`.
//
// `post` never takes the lock, so a backend may post while holding its own locks; `open` and
// `close` must not be called while holding a lock that a report might take.
#pragma once

#include "HostKit/Executors/CallbackPoster.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace skarvo {

class CallbackGate {
public:
    using Registration = std::uint64_t;

    explicit CallbackGate(CallbackPoster poster) : poster_(std::move(poster)) {}

    CallbackGate(const CallbackGate&) = delete;
    CallbackGate& operator=(const CallbackGate&) = delete;

    ~CallbackGate() { close(); }

    // Begins a new registration; reports of every earlier one are dropped from now on.
    Registration open() {
        std::lock_guard lock(shared_->mutex);
        shared_->isOpen = true;
        return ++shared_->current;
    }

    // Ends the current registration: no report runs after this returns, until the next `open`.
    void close() {
        std::lock_guard lock(shared_->mutex);
        shared_->isOpen = false;
        ++shared_->current;
    }

    // Queues `report` on the engine's executor; it runs only if `registration` is still current.
    void post(Registration registration, std::function<void()> report) const {
        poster_([shared = shared_, registration, report = std::move(report)] {
            std::lock_guard lock(shared->mutex);
            if (!shared->isOpen || shared->current != registration)
                return; // replaced or closed after the report was queued
            report();
        });
    }

private:
    struct Shared {
        std::recursive_mutex mutex;
        bool isOpen = false;
        Registration current = 0;
    };

    CallbackPoster poster_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

} // namespace skarvo
