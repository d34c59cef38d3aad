// PacedHostControlsBridge.hpp
//
// A session's volume, mute and media keys. Controls pass a token bucket of 30 a second with a
// burst of 10; of the levels refused meanwhile only the latest is kept and applied once a token
// is due, so a dragged slider ends where the finger let go, while mutes, steps and media keys
// that come too fast are dropped. Every control is reported to the application with its outcome.
// The phone hears the output's state at authorisation and then once per burst of changes, 30 ms
// after the burst's first change (its own controls, the desktop's volume keys, another output),
// and never the same state twice in a row.
//
// Bound to the session's strand: every call, timer and output runs there, and so do the rate
// limit, the paired check and the comparison with the state last sent. Nothing that waits runs
// there: reading and writing the output waits on the sound server (for as long as the server
// takes to answer, or to be found missing) and a media key on the desktop (a keymap change to
// settle), so every call into the backend goes, in order, to the bridge's own queue on the
// factory's threads, and its result comes back to the strand. The output's change notices hop
// onto the strand.
#pragma once

#include "HostKit/Platform/HostControlsBridge.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/thread_pool.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

namespace skarvo {

class PacedHostControlsBridgeFactory final : public HostControlsBridgeFactory {
public:
    static constexpr std::chrono::milliseconds kPushDelay{30};

    // Threads the bridges' queues share: one session's wait on the desktop leaves another's
    // controls free.
    static constexpr std::size_t kBackendThreads = 2;

    // `uptime` paces the rate limit (the system's monotonic clock when null); the bridges'
    // queues run on `backend` (threads of the factory's own when absent).
    explicit PacedHostControlsBridgeFactory(std::shared_ptr<const NanosClock> uptime = nullptr,
                                            std::optional<asio::any_io_executor> backend = std::nullopt);

    std::unique_ptr<HostControlsBridge> make(asio::any_io_executor strand, HostControlsBackend backend,
                                            BridgeOutput output) override;

private:
    std::shared_ptr<const NanosClock> uptime_;
    std::shared_ptr<asio::thread_pool> backendThreads_; // kept by every bridge that may still post to it
    asio::any_io_executor backend_;
};

} // namespace skarvo
