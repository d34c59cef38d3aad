// PulseAudioOutput.hpp
//
// The default sound output over the PulseAudio client library, on a main loop thread named
// "skarvo.audio". The default sink comes from the server's information; its device number is
// the sink's index plus 1 (0 stays "no output"), its UID the sink's name and its name the
// sink's description. The level is the loudest channel against the norm, capped at 1, and is
// set by scaling every channel alike. Observers share one subscription to sink and server
// events and follow the server to a new default sink. Without a server the output reads as
// unavailable and refuses every change.
//
// Temporary mutes are noted in the settings store before the sink is muted (see
// MutedOutputRecord); the notes of a host that died are acted on when the next output is made.
#pragma once

#include "HostKit/Audio/MutedOutputRecord.hpp"
#include "HostKit/Linux/PulseConnection.hpp"
#include "HostKit/Platform/AudioOutput.hpp"

#include <pulse/volume.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace skarvo {

class PulseAudioOutput final : public AudioOutput, public std::enable_shared_from_this<PulseAudioOutput> {
public:
    // Recovers the mutes a dead host left in `store` (none when the store is null).
    static std::shared_ptr<PulseAudioOutput> make(std::shared_ptr<SettingsStore> store);
    ~PulseAudioOutput() override;

    HostAudioState state() override;
    bool setLevel(double level) override;
    bool setMuted(bool muted) override;
    std::shared_ptr<AudioObservation> observe(std::function<void()> onChange) override;
    std::shared_ptr<TemporaryMute> muteTemporarily() override;
    std::uint32_t defaultOutputID() override;
    void restoreTemporaryMutes() override;

    // Unmutes the outputs of notes left by processes that no longer run.
    void recoverStaleMutes();

    // How often the server was asked for events (a test's view of sharing one subscription).
    int subscriptions() const noexcept { return subscriptions_.load(); }

    struct Sink {
        std::uint32_t index = 0;
        std::string name;
        std::string description;
        pa_cvolume volume{};
        bool muted = false;
    };

private:
    explicit PulseAudioOutput(std::shared_ptr<SettingsStore> store);

    // With the lock held, off the loop's thread.
    std::optional<Sink> defaultSink(pa_context* context);
    std::optional<Sink> sinkNamed(pa_context* context, const std::string& name);
    bool writeMute(std::uint32_t index, bool muted);

    void startListening();
    void stopListening();
    void removeObserver(std::uint64_t id);
    void subscribeLocked(pa_context* context);
    void followDefaultSink(); // on the loop's thread
    void notify();

    static void eventArrived(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);

    MutedOutputRecord records_;
    TemporaryMutes temporaryMutes_;
    std::mutex observersMutex_;
    std::map<std::uint64_t, std::function<void()>> observers_;
    std::uint64_t nextObserver_ = 0;
    std::atomic<int> subscriptions_{0};
    // The sink whose changes reach observers; read and written on the loop's thread or under its lock.
    std::optional<std::uint32_t> observedIndex_;
    std::string observedName_;
    bool listening_ = false;
    // Last: destroyed first, so the loop has stopped before anything it reaches goes.
    std::unique_ptr<PulseConnection> connection_;
};

} // namespace skarvo
