// CallbackPoster.hpp
//
// How a platform backend hands its reports to the engine. Backends that own a thread never call
// the engine from it: they pass each report to a poster, which queues it on the engine's serial
// executor. A poster must queue and return at once, never run the work inline, so a backend may
// post while it holds its own locks.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>

#include <functional>
#include <utility>

namespace skarvo {

using CallbackPoster = std::function<void(std::function<void()>)>;

// A poster that queues work on `executor`.
inline CallbackPoster posterFor(asio::any_io_executor executor) {
    return [executor = std::move(executor)](std::function<void()> work) {
        asio::post(executor, std::move(work));
    };
}

} // namespace skarvo
