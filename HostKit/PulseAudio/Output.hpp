// Output.hpp
//
// The default sound output over the PulseAudio client library, on a main loop thread named
// "skarvo.audio". The default sink comes from the server's information; its device number is
// the sink's index plus 1 (0 stays "no output"), its UID the sink's name and its name the
// sink's description. The level is the loudest channel against the norm, capped at 1, and is
// set by scaling every channel alike. Observers share one subscription to sink and server
// events and follow the server to a new default sink. Without a server the output reads as
// unavailable and refuses every change.
//
// Temporary mutes are noted (MuteNotes) before the sink is muted, and the note goes only once
// the sink is unmuted again. Notes and mutes wait on a file lock, a disk sync and the server, so
// they run on a worker thread of their own ("skarvo.mutes"): beginTemporaryMute answers there,
// and restoring a mute hands its unmute to the worker; restoreTemporaryMutes and the blocking
// muteTemporarily wait for it.
//
// The notes of a host that died are acted on from the start: their sinks are unmuted as soon as
// the server and the sink are there. While one is left, the worker tries to reach the server
// again every second, and every sink that appears is looked at, until each sink is found
// unmuted; only then does its note go.
#pragma once

#include "HostKit/PulseAudio/Connection.hpp"
#include "HostKit/Platform/AudioOutput.hpp"
#include "HostKit/Platform/MuteNotes.hpp"
#include "HostKit/Platform/SerialWorker.hpp"

#include <pulse/volume.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace skarvo {

class PulseAudioOutput final : public AudioOutput, public std::enable_shared_from_this<PulseAudioOutput> {
public:
    // How often the worker looks again for the server or the sinks of notes a dead host left.
    static constexpr std::chrono::milliseconds kRecoveryRetry{1000};

    // Starts recovering the mutes a dead host left in `notes`; none are kept without notes.
    static std::shared_ptr<PulseAudioOutput> make(std::shared_ptr<MuteNotes> notes);
    ~PulseAudioOutput() override;

    HostAudioState state() override;
    bool setLevel(double level) override;
    bool setMuted(bool muted) override;
    std::shared_ptr<AudioObservation> observe(std::function<void()> onChange) override;
    std::shared_ptr<TemporaryMute> muteTemporarily() override;
    void beginTemporaryMute(MuteDone done) override;
    std::uint32_t defaultOutputID() override;
    void restoreTemporaryMutes() override;

    // Whether notes of a dead host still wait for their sinks.
    bool isRecovering() const noexcept { return recovering_.load(); }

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
    explicit PulseAudioOutput(std::shared_ptr<MuteNotes> notes);

    // On the worker.
    std::shared_ptr<TemporaryMute> mute();
    void unmute(std::uint32_t index, const std::string& name);
    void recoverStaleMutes();
    void retryRecovery();
    // On the loop's thread, lock held: a recovery pass on the worker.
    void scheduleRecovery();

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

    std::shared_ptr<MuteNotes> notes_;
    TemporaryMutes temporaryMutes_;
    std::atomic<bool> recovering_{false};
    bool recoveryScheduled_ = false; // on the worker
    bool closing_ = false;           // under the loop's lock: the loop posts nothing more
    std::mutex observersMutex_;
    std::map<std::uint64_t, std::function<void()>> observers_;
    std::uint64_t nextObserver_ = 0;
    std::atomic<int> subscriptions_{0};
    // The sink whose changes reach observers; read and written on the loop's thread or under its lock.
    std::optional<std::uint32_t> observedIndex_;
    std::string observedName_;
    bool listening_ = false;
    pa_context* subscribed_ = nullptr; // the context asked for events, if any
    // Last: destroyed first, so the loop has stopped before anything it reaches goes. The
    // worker goes before it, in the destructor, once the loop posts nothing more.
    std::unique_ptr<PulseConnection> connection_;
    std::unique_ptr<SerialWorker> worker_;
};

} // namespace skarvo
