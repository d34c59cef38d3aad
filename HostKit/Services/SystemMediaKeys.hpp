// SystemMediaKeys.hpp
//
// Media keys pressed for the whole desktop: the key's two events, key-down first, through an
// event poster that reaches whoever listens for media keys. A press counts only when its key-down
// went out: a key-up alone presses nothing, so the phone is told `notPermitted` rather than
// `applied` when the key-down could not be posted. Whether an application reacts cannot be seen.
#pragma once

#include "HostKit/Platform/MediaKeyEventPoster.hpp"
#include "HostKit/Platform/MediaKeyPoster.hpp"

#include <memory>

namespace skarvo {

class SystemMediaKeys final : public MediaKeyPoster {
public:
    explicit SystemMediaKeys(std::shared_ptr<MediaKeyEventPoster> events) : events_(std::move(events)) {}
    bool press(MediaKey key) override;

private:
    std::shared_ptr<MediaKeyEventPoster> events_;
};

// Media keys for one process: the same events, sent to that process's windows without asking
// whether posting is allowed. The application does not make one; it is there for a caller that
// wants a key to reach one program whatever has the focus.
class ProcessMediaKeys final : public MediaKeyPoster {
public:
    explicit ProcessMediaKeys(std::shared_ptr<MediaKeyEventPoster> events) : events_(std::move(events)) {}
    bool press(MediaKey key) override;

private:
    std::shared_ptr<MediaKeyEventPoster> events_;
};

} // namespace skarvo
