// WhileAlive.hpp
//
// Callbacks that hold their owner weakly: the session and its parts on the session's strand, the
// server on its main executor. A callback runs its work only while the owner still exists, on
// the owner's executor: at once when it arrives there already, posted there when it arrives from
// another thread. Nothing is kept alive by a callback, so an owner that goes takes its pending
// work with it. An owner whose executor may go before every holder of its callbacks (a session's
// strand on the engine's network context) posts through a ClosablePoster that it closes as it
// goes, so that late callbacks are dropped and hold no copy of that executor.
#pragma once

#include <asio/post.hpp>

#include <memory>
#include <type_traits>
#include <utility>

namespace skarvo {

// Where a callback arrives: on the owner's executor already (the connection's handlers, bridge
// outputs called from the strand, the server's own timers), or from another thread (capture,
// fitter, a session's events), when it is posted.
enum class Arrival { onStrand, fromElsewhere };

// `work(arguments...)` while `owner` lives: at once for a callback that arrives on the owner's
// executor, else handed to `poster.post(run)`, which brings it there (or drops it). A callback
// whose work answers a value is called on the owner's executor and answers at once (nothing when
// the owner is gone).
template <class Poster, class Work>
auto whileAliveThrough(std::weak_ptr<void> owner, Poster poster, Arrival arrival, Work work) {
    return [owner = std::move(owner), poster = std::move(poster), arrival,
            work = std::move(work)](auto&&... arguments) {
        auto run = [owner, work, ... held = std::decay_t<decltype(arguments)>(
                                     std::forward<decltype(arguments)>(arguments))]() mutable {
            if (const std::shared_ptr<void> keep = owner.lock())
                return work(std::move(held)...);
            return decltype(work(std::move(held)...))();
        };
        if constexpr (std::is_void_v<decltype(run())>) {
            if (arrival == Arrival::fromElsewhere)
                poster.post(std::move(run));
            else
                run();
        } else {
            return run(); // an answer is needed at once: only for callbacks on the owner's executor
        }
    };
}

// Posts plainly to an executor that outlives every holder of the callbacks posting to it.
template <class Executor> struct PostTo {
    Executor executor;
    template <class Handler> void post(Handler&& handler) const {
        asio::post(executor, std::forward<Handler>(handler));
    }
};

// `work(arguments...)` on `executor` while `owner` lives; see whileAliveThrough.
template <class Executor, class Work>
auto whileAlive(std::weak_ptr<void> owner, Executor executor, Arrival arrival, Work work) {
    return whileAliveThrough(std::move(owner), PostTo<Executor>{std::move(executor)}, arrival, std::move(work));
}

// Runs `work` on `tasks`, then `done(result)` through `poster` while `owner` still exists; `done`
// checks the generations it cares about itself.
template <class Poster, class Tasks, class Work, class Done>
void runTaskThrough(std::weak_ptr<void> owner, Poster poster, const Tasks& tasks, Work work, Done done) {
    asio::post(tasks, [back = whileAliveThrough(std::move(owner), std::move(poster), Arrival::fromElsewhere,
                                                std::move(done)),
                       work = std::move(work)]() mutable { back(work()); });
}

} // namespace skarvo
