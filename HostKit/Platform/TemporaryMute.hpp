// TemporaryMute.hpp
//
// A mute taken on the phone's behalf, and the list of them an output keeps. Restoring runs the
// undo exactly once, however many threads race to it; releasing a handle restores nothing,
// which is why the listening bridge and the server's stop restore explicitly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace skarvo {

class TemporaryMute {
public:
    TemporaryMute(std::uint32_t outputID, std::function<void()> undo) : outputID_(outputID), undo_(std::move(undo)) {}

    std::uint32_t outputID() const noexcept { return outputID_; }

    void restore() {
        std::function<void()> undo;
        {
            const std::lock_guard lock(mutex_);
            undo = std::exchange(undo_, nullptr);
        }
        if (undo)
            undo();
    }
    bool isRestored() const {
        const std::lock_guard lock(mutex_);
        return !undo_;
    }

private:
    const std::uint32_t outputID_;
    mutable std::mutex mutex_;
    std::function<void()> undo_;
};

class TemporaryMutes {
public:
    // Forgets the mutes already restored and keeps the new one.
    void add(std::shared_ptr<TemporaryMute> mute) {
        const std::lock_guard lock(mutex_);
        std::erase_if(mutes_, [](const std::shared_ptr<TemporaryMute>& held) { return held->isRestored(); });
        mutes_.push_back(std::move(mute));
    }
    // Restores every mute, oldest first, outside the lock.
    void endAll() {
        std::vector<std::shared_ptr<TemporaryMute>> mutes;
        {
            const std::lock_guard lock(mutex_);
            mutes = mutes_;
        }
        for (const std::shared_ptr<TemporaryMute>& mute : mutes)
            mute->restore();
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<TemporaryMute>> mutes_;
};

} // namespace skarvo
