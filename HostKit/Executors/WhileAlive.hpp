// WhileAlive.hpp
//
// Callbacks that hold their owner weakly: the session and its parts on the session's strand, the
// server on its main executor. A callback runs its work only while the owner still exists, on
// the owner's executor: at once when it arrives there already, posted there when it arrives from
// another thread. Nothing is kept alive by a callback, so an owner that goes takes its pending
// work with it.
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

// `work(arguments...)` on `executor` while `owner` lives. A callback whose work answers a value
// is called on the owner's executor and answers at once (nothing when the owner is gone).
template <class Executor, class Work>
auto whileAlive(std::weak_ptr<void> owner, Executor executor, Arrival arrival, Work work) {
    return [owner = std::move(owner), executor = std::move(executor), arrival,
            work = std::move(work)](auto&&... arguments) {
        auto run = [owner, work, ... held = std::decay_t<decltype(arguments)>(
                                     std::forward<decltype(arguments)>(arguments))]() mutable {
            if (const std::shared_ptr<void> keep = owner.lock())
                return work(std::move(held)...);
            return decltype(work(std::move(held)...))();
        };
        if constexpr (std::is_void_v<decltype(run())>) {
            if (arrival == Arrival::fromElsewhere)
                asio::post(executor, std::move(run));
            else
                run();
        } else {
            return run(); // an answer is needed at once: only for callbacks on the owner's executor
        }
    };
}

// Runs `work` on `tasks`, then `done(result)` on `executor` while `owner` still exists; `done`
// checks the generations it cares about itself.
template <class Executor, class Tasks, class Work, class Done>
void runTask(std::weak_ptr<void> owner, Executor executor, const Tasks& tasks, Work work, Done done) {
    asio::post(tasks, [back = whileAlive(std::move(owner), std::move(executor), Arrival::fromElsewhere, std::move(done)),
                       work = std::move(work)]() mutable { back(work()); });
}

} // namespace skarvo
