// FakeAudioOutput.hpp
//
// A default output in memory over simulated devices: the current one (device 1 at first) and
// others filed by number. Changes are accepted as a real output would accept them and counted;
// observers are told after every change, outside the lock.
#pragma once

#include "HostKit/Platform/AudioOutput.hpp"
#include "StreamCore/Controls/HostControl.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace skarvo {

// Keeps the current device's state apart from the states of the other devices, which are filed by
// number, and guards both with one mutex. Every change follows the same path: alter the state
// inside a locked block, leave the block, then call notify, which takes the same non-recursive
// mutex and would deadlock if it were still held. Temporary mutes and observations reach back
// through weak pointers, so they may outlive the output, but the object has to be owned by a
// shared_ptr for them to have any effect.
class FakeAudioOutput final : public AudioOutput, public std::enable_shared_from_this<FakeAudioOutput> {
public:
    static HostAudioState speakers(bool muted = false) { return HostAudioState{"Speakers", 0.5, muted, true, true}; }

    explicit FakeAudioOutput(HostAudioState state = speakers()) : current_(std::move(state)) {}

    HostAudioState state() override {
        const std::lock_guard lock(mutex_);
        return current_;
    }
    bool setLevel(double level) override {
        {
            const std::lock_guard lock(mutex_);
            // NaN has to be refused here, since clamp would pass it through. A finite level out of
            // range is accepted and recorded as clamped: 1.4 is stored and logged as 1.0.
            if (!std::isfinite(level) || !current_.isAdjustable)
                return false;
            current_.level = std::clamp(level, 0.0, 1.0);
            applied_.push_back(HostControl{HostControl::SetVolume{current_.level}});
        }
        notify();
        return true;
    }
    bool setMuted(bool muted) override {
        {
            const std::lock_guard lock(mutex_);
            if (!current_.canMute)
                return false;
            current_.isMuted = muted;
            applied_.push_back(HostControl{HostControl::SetMuted{muted}});
        }
        notify();
        return true;
    }
    // Replaces the current device's state.
    void set(HostAudioState state) {
        {
            const std::lock_guard lock(mutex_);
            current_ = std::move(state);
        }
        notify();
    }
    // Makes device `id` the default output: the state filed under it, else `state`.
    void useOutput(std::uint32_t id, HostAudioState state) {
        {
            const std::lock_guard lock(mutex_);
            if (id == currentID_) {
                current_ = std::move(state);
            } else {
                // The outgoing state is filed before current_ is overwritten. From device 1,
                // useOutput(2, s) files device 1 and starts 2 with s; a later useOutput(1, t)
                // brings back the filed state and ignores t.
                others_[currentID_] = current_;
                const auto filed = others_.find(id);
                current_ = filed != others_.end() ? filed->second : std::move(state);
                // The current device never stays in others_ as well, so there is only one state
                // per number to read or change.
                if (filed != others_.end())
                    others_.erase(filed);
                currentID_ = id;
            }
        }
        notify();
    }
    bool isMuted(std::uint32_t id) {
        const std::lock_guard lock(mutex_);
        if (id == currentID_)
            return current_.isMuted;
        // A number that was never filed counts as not muted.
        const auto filed = others_.find(id);
        return filed != others_.end() && filed->second.isMuted;
    }

    std::shared_ptr<TemporaryMute> muteTemporarily() override {
        std::shared_ptr<TemporaryMute> mute;
        {
            const std::lock_guard lock(mutex_);
            // A device that is already muted yields no temporary mute, so ending one cannot undo a
            // mute that was there before it.
            if (!current_.canMute || current_.isMuted)
                return nullptr;
            current_.isMuted = true;
            ++mutesTaken_;
            // The device number is captured now, because the default may change before the mute
            // ends: muted on 1 and switched to 2, the end unmutes 1 and leaves 2 as it is.
            mute = std::make_shared<TemporaryMute>(currentID_, [weak = weak_from_this(), id = currentID_] {
                if (const auto self = weak.lock())
                    self->unmute(id);
            });
        }
        temporaryMutes_.add(mute);
        notify();
        return mute;
    }
    std::uint32_t defaultOutputID() override {
        const std::lock_guard lock(mutex_);
        return currentID_;
    }
    void restoreTemporaryMutes() override { temporaryMutes_.endAll(); }

    std::shared_ptr<AudioObservation> observe(std::function<void()> onChange) override {
        std::uint64_t id = 0;
        {
            const std::lock_guard lock(mutex_);
            // Numbers only go up and are not reused, so ending an old observation cannot remove a
            // newer observer.
            id = nextObserver_++;
            observers_[id] = std::move(onChange);
        }
        return std::make_shared<AudioObservation>([weak = weak_from_this(), id] {
            if (const auto self = weak.lock()) {
                const std::lock_guard lock(self->mutex_);
                self->observers_.erase(id);
            }
        });
    }

    std::size_t observerCount() {
        const std::lock_guard lock(mutex_);
        return observers_.size();
    }
    int mutesTaken() {
        const std::lock_guard lock(mutex_);
        return mutesTaken_;
    }
    int unmutes() {
        const std::lock_guard lock(mutex_);
        return unmutes_;
    }
    std::vector<HostControl> applied() {
        const std::lock_guard lock(mutex_);
        return applied_;
    }

private:
    // Counts each call, even for a device that is neither current nor filed, and tells observers
    // in that case too.
    void unmute(std::uint32_t id) {
        {
            const std::lock_guard lock(mutex_);
            ++unmutes_;
            if (id == currentID_)
                current_.isMuted = false;
            else if (const auto filed = others_.find(id); filed != others_.end())
                filed->second.isMuted = false;
        }
        notify();
    }
    void notify() {
        std::vector<std::function<void()>> callbacks;
        {
            const std::lock_guard lock(mutex_);
            // Callbacks are copied so that they can run without the lock: one may read the state
            // or end its own observation without a deadlock or upsetting this loop.
            for (const auto& [id, callback] : observers_)
                callbacks.push_back(callback);
        }
        for (const auto& callback : callbacks)
            callback();
    }

    std::mutex mutex_;
    HostAudioState current_;
    std::uint32_t currentID_ = 1;
    std::map<std::uint32_t, HostAudioState> others_;
    std::map<std::uint64_t, std::function<void()>> observers_;
    std::uint64_t nextObserver_ = 0;
    TemporaryMutes temporaryMutes_;
    std::vector<HostControl> applied_;
    int mutesTaken_ = 0;
    int unmutes_ = 0;
};

} // namespace skarvo
