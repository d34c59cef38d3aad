// ClosablePoster.hpp
//
// Posting to a strand from another thread is safe only while the strand's context exists: a post
// that arrives after the context has gone touches its freed strand service. A part bound to a
// session's strand that hands work to threads of its own (a backend's pool, a sound server's
// callbacks) gives them a ClosablePoster and closes it as it goes; it goes with its strand's
// context at the latest, as its timers on that strand must. Posts made after the close are
// dropped, and closing waits for a post in progress.
//
// Closing also lets go of the executor. A strand's last copy to go reaches into its context's
// strand service, so it must go while that context exists; the poster's other copies sit in work
// on those other threads, which may end after the context, and must then hold no strand.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace skarvo {

class ClosablePoster {
public:
    explicit ClosablePoster(asio::any_io_executor executor) : state_(std::make_shared<State>(std::move(executor))) {}

    // Posts `handler` to the executor unless closed; false when it was dropped.
    template <class Handler> bool post(Handler&& handler) const {
        const std::lock_guard guard(state_->mutex);
        if (!state_->executor)
            return false;
        asio::post(*state_->executor, std::forward<Handler>(handler));
        return true;
    }

    void close() const {
        const std::lock_guard guard(state_->mutex);
        state_->executor.reset();
    }

private:
    struct State {
        explicit State(asio::any_io_executor executorToUse) : executor(std::move(executorToUse)) {}
        std::mutex mutex;
        std::optional<asio::any_io_executor> executor; // empty once closed
    };

    std::shared_ptr<State> state_;
};

} // namespace skarvo
