// ClosablePoster.hpp
//
// Posting to a strand from another thread is safe only while the strand's context exists: a post
// that arrives after the context has gone touches its freed strand service. A part bound to a
// session's strand that hands work to threads of its own (a backend's pool, a sound server's
// callbacks) gives them a ClosablePoster and closes it as it goes; it goes with its strand's
// context at the latest, as its timers on that strand must. Posts made after the close are
// dropped, and closing waits for a post in progress.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>

#include <memory>
#include <mutex>
#include <utility>

namespace skarvo {

class ClosablePoster {
public:
    explicit ClosablePoster(asio::any_io_executor executor) : state_(std::make_shared<State>(std::move(executor))) {}

    // Posts `handler` to the executor unless closed; false when it was dropped.
    template <class Handler> bool post(Handler&& handler) const {
        const std::lock_guard guard(state_->mutex);
        if (!state_->isOpen)
            return false;
        asio::post(state_->executor, std::forward<Handler>(handler));
        return true;
    }

    void close() const {
        const std::lock_guard guard(state_->mutex);
        state_->isOpen = false;
    }

private:
    struct State {
        explicit State(asio::any_io_executor executorToUse) : executor(std::move(executorToUse)) {}
        std::mutex mutex;
        bool isOpen = true;
        asio::any_io_executor executor;
    };

    std::shared_ptr<State> state_;
};

} // namespace skarvo
