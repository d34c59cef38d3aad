// FakeMediaKeys.hpp
//
// Media keys that are only recorded: refused with nothing recorded when posting is not
// permitted, else kept in order. Callable from any thread.
#pragma once

#include "HostKit/Platform/MediaKeyEventPoster.hpp"
#include "HostKit/Platform/MediaKeyPoster.hpp"

#include <mutex>
#include <vector>

namespace skarvo {

class FakeMediaKeys final : public MediaKeyPoster {
public:
    explicit FakeMediaKeys(bool isPermitted = true) : isPermitted_(isPermitted) {}

    bool press(MediaKey key) override {
        if (!isPermitted_)
            return false;
        const std::lock_guard<std::mutex> guard(lock_);
        keys_.push_back(key);
        return true;
    }
    std::vector<MediaKey> pressed() {
        const std::lock_guard<std::mutex> guard(lock_);
        return keys_;
    }

private:
    std::mutex lock_;
    const bool isPermitted_;
    std::vector<MediaKey> keys_;
};

// The desktop's side: every media-key event a poster is given, with its values.
class RecordingMediaKeyEvents final : public MediaKeyEventPoster {
public:
    bool mayPost() override { return permitted; }
    bool post(const MediaKeyEvent& event) override {
        if (event.isDown() && failsKeyDowns)
            return false;
        posted.push_back(event);
        return true;
    }

    bool permitted = true;
    bool failsKeyDowns = false; // as when the key-down cannot be made
    std::vector<MediaKeyEvent> posted;
};

} // namespace skarvo
