// SerialQueue.hpp
//
// Jobs run on a shared executor (the task pool, the network context) one after another, in the
// order they were given: a strand over that executor. The queue must go before the executor's
// context does, as every strand must; holders are parts of a session, which the engine ends
// before it stops its executors.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <functional>
#include <utility>

namespace skarvo {

class SerialQueue {
public:
    using Executor = asio::strand<asio::any_io_executor>;

    explicit SerialQueue(asio::any_io_executor executor) : strand_(asio::make_strand(std::move(executor))) {}

    void post(std::function<void()> job) { asio::post(strand_, std::move(job)); }

    // True inside one of the queue's jobs.
    bool isCurrent() const noexcept { return strand_.running_in_this_thread(); }

    const Executor& executor() const noexcept { return strand_; }

private:
    Executor strand_;
};

} // namespace skarvo
