// SessionAnchor.hpp
//
// Where a session and its parts run their callbacks: the session's strand, the session itself
// held weakly, and the task pool. A part lives exactly as long as its session, so a callback
// made here may use the part that made it: it runs only while the session still exists, on the
// strand, and never after the session (and with it the part) began to go.
//
// Callbacks from other threads (the capture, the fitter, the injector, tasks on the pool) may be
// held there after the session, and after the engine's network context with the strand's service
// has gone. They reach the strand through one ClosablePoster per session, shared by every copy
// of its anchor, which the session closes when it closes and at the latest as it is destroyed:
// from then on they are dropped where they arrive, and none of them holds a copy of the strand.
#pragma once

#include "HostKit/Executors/ClosablePoster.hpp"
#include "HostKit/Executors/WhileAlive.hpp"
#include "HostKit/Executors/OwnedTimer.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <memory>
#include <utility>

namespace skarvo {

class SessionAnchor {
public:
    using Strand = asio::strand<asio::io_context::executor_type>;

    SessionAnchor(Strand strand, std::weak_ptr<void> owner, asio::any_io_executor tasks)
        : strand_(std::move(strand)), owner_(std::move(owner)), tasks_(std::move(tasks)), toStrand_(strand_) {}

    const Strand& strand() const noexcept { return strand_; }
    const std::weak_ptr<void>& owner() const noexcept { return owner_; }
    // A timer on the strand that ticks only while the session lives.
    OwnedTimer timer() const { return OwnedTimer(strand_, owner_); }

    // Runs `work(arguments...)` on the strand while the session still lives: at once for a
    // callback that arrives on the strand, posted there for one from another thread until the
    // anchor is closed.
    template <class Work> auto whileAlive(Arrival arrival, Work work) const {
        return skarvo::whileAliveThrough(owner_, toStrand_, arrival, std::move(work));
    }

    // Runs `work` on the task pool, then `done(result)` on the strand while the session still
    // exists and the anchor is open; `done` checks whether the session closed and the
    // generations it cares about itself. A result that comes too late is dropped on the pool.
    template <class Work, class Done> void runTask(Work work, Done done) const {
        skarvo::runTaskThrough(owner_, toStrand_, tasks_, std::move(work), std::move(done));
    }

    // Callbacks from elsewhere made by this anchor or any copy of it are dropped from now on and
    // let go of the strand; waits for one being posted. Callbacks on the strand run as before.
    void close() const { toStrand_.close(); }

private:
    Strand strand_;
    std::weak_ptr<void> owner_;
    asio::any_io_executor tasks_;
    ClosablePoster toStrand_;
};

} // namespace skarvo
