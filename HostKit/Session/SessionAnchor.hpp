// SessionAnchor.hpp
//
// Where a session and its parts run their callbacks: the session's strand, the session itself
// held weakly, and the task pool. A part lives exactly as long as its session, so a callback
// made here may use the part that made it: it runs only while the session still exists, on the
// strand, and never after the session (and with it the part) began to go.
#pragma once

#include "HostKit/Session/StrandTimer.hpp"
#include "HostKit/Executors/WhileAlive.hpp"

#include <asio/any_io_executor.hpp>
#include <memory>
#include <utility>

namespace skarvo {

class SessionAnchor {
public:
    using Strand = StrandTimer::Strand;

    SessionAnchor(Strand strand, std::weak_ptr<void> owner, asio::any_io_executor tasks)
        : strand_(std::move(strand)), owner_(std::move(owner)), tasks_(std::move(tasks)) {}

    const Strand& strand() const noexcept { return strand_; }
    const std::weak_ptr<void>& owner() const noexcept { return owner_; }
    // A timer on the strand that ticks only while the session lives.
    StrandTimer timer() const { return StrandTimer(strand_, owner_); }

    // Runs `work(arguments...)` on the strand while the session still lives: at once for a
    // callback that arrives on the strand, posted there for one from another thread.
    template <class Work> auto whileAlive(Arrival arrival, Work work) const {
        return skarvo::whileAlive(owner_, strand_, arrival, std::move(work));
    }

    // Runs `work` on the task pool, then `done(result)` on the strand while the session still
    // exists; `done` checks whether the session closed and the generations it cares about itself.
    template <class Work, class Done> void runTask(Work work, Done done) const {
        skarvo::runTask(owner_, strand_, tasks_, std::move(work), std::move(done));
    }

private:
    Strand strand_;
    std::weak_ptr<void> owner_;
    asio::any_io_executor tasks_;
};

} // namespace skarvo
