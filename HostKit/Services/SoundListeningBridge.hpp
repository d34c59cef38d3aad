// SoundListeningBridge.hpp
//
// A session's listening: the phone's `listen` requests, under a rate limit of 2 a second with a
// burst of 4, start and stop a sound capture from the backend; its packets go to the session,
// and every change is reported to the application and then to the phone as `listenState`. While
// the phone asks for it, the desktop's default output is muted (and the mute follows the user to
// another output), so the sound plays on the phone only. The output mutes on its own thread; the
// state waits for the mute at most kMuteGrace, saying "muted" while it is under way, and a mute
// that fails after that is reported when it does.
//
// Bound to the session's strand. Capture results and output changes hop onto it; a generation
// number raised at every start and stop makes the late results of an earlier capture do
// nothing. A source switch that fails is tried again after 0.5 s, then after twice as long each
// time up to 30 s, until the next source request or the end of the capture. A bridge destroyed
// before it was stopped stops itself, so the speakers never stay muted behind it.
#pragma once

#include "HostKit/Platform/ListeningBridge.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <chrono>
#include <memory>

namespace skarvo {

class SoundListeningBridgeFactory final : public ListeningBridgeFactory {
public:
    static constexpr std::chrono::milliseconds kFirstSwitchRetry{500};
    static constexpr std::chrono::milliseconds kLastSwitchRetry{30000};
    static constexpr std::chrono::milliseconds kMuteGrace{40};

    // `uptime` paces the rate limit; the system's monotonic clock when null.
    explicit SoundListeningBridgeFactory(std::shared_ptr<const NanosClock> uptime = nullptr);

    std::unique_ptr<ListeningBridge> make(asio::any_io_executor strand, HostControlsBackend backend,
                                          ListeningBridge::Output output) override;

private:
    std::shared_ptr<const NanosClock> uptime_;
};

} // namespace skarvo
