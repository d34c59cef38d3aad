// EngineExecutors.cpp
//
// Threads of the engine's executors. Stopping does not wait for queued work: a pending repeating
// timer would otherwise keep a context running for ever. Handlers dropped that way hold only weak
// references to the engine's objects and are destroyed with their context.
#include "HostKit/Executors/EngineExecutors.hpp"

#include <asio/post.hpp>

#include <algorithm>
#include <future>

namespace skarvo {

EngineExecutors::EngineExecutors(std::size_t networkThreads, std::size_t taskThreads)
    : tasks_(std::max<std::size_t>(taskThreads, 1)), mainWork_(asio::make_work_guard(main_)),
      networkWork_(asio::make_work_guard(network_)) {
    mainThread_ = std::thread([this] { main_.run(); });
    mainThreadID_ = mainThread_.get_id();
    const std::size_t count = std::max(networkThreads, kMinNetworkThreads);
    networkThreads_.reserve(count);
    for (std::size_t index = 0; index < count; ++index)
        networkThreads_.emplace_back([this] { network_.run(); });
}

EngineExecutors::~EngineExecutors() { stop(); }

void EngineExecutors::runOnMain(const std::function<void()>& work) {
    if (stopped_)
        return;
    if (isMainThread()) {
        work();
        return;
    }
    // Safe to wait: the main executor never waits on the threads that call this.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    asio::post(main_, [&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void EngineExecutors::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    mainWork_.reset();
    networkWork_.reset();
    main_.stop();
    network_.stop();
    tasks_.stop();
    if (mainThread_.joinable())
        mainThread_.join();
    for (std::thread& thread : networkThreads_)
        if (thread.joinable())
            thread.join();
    tasks_.join();
}

} // namespace skarvo
