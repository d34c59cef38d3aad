// HostClipboard.hpp
//
// The desktop clipboard the host shares: its change count, which moves at every copy by any
// program, reading the current content with the marks other programs put on it, and writing a
// content received from the phone.
//
// Threads: `changeCount` and `isGeneral` never wait and may be called anywhere, a session's
// strand included. `read` waits on the clipboard's owner (up to its deadlines, or until its stop
// token is triggered), so it runs on the task pool, never on a strand. `write` returns at once
// and answers later on the clipboard's own thread; a read under way never delays it.
#pragma once

#include "StreamCore/Clipboard/ClipboardContent.hpp"
#include "StreamCore/Clipboard/ClipboardMarks.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <variant>

namespace skarvo {

struct HostClipboardReadContent {
    ClipboardContent content;
    ClipboardMarks marks;
    bool operator==(const HostClipboardReadContent&) const = default;
};
// Something shareable was offered, but nothing of it survives the caps and checks.
struct HostClipboardReadTooLarge {
    ClipboardMarks marks;
    bool operator==(const HostClipboardReadTooLarge&) const = default;
};
struct HostClipboardReadEmpty {
    bool operator==(const HostClipboardReadEmpty&) const = default;
};
// Files, or nothing of the shareable kinds.
struct HostClipboardReadUnsupported {
    bool operator==(const HostClipboardReadUnsupported&) const = default;
};

// What was offered is not what its type says (a "PNG" that is none), and nothing else survives.
struct HostClipboardReadInvalid {
    bool operator==(const HostClipboardReadInvalid&) const = default;
};

struct HostClipboardReadResult {
    using Content = HostClipboardReadContent;
    using TooLarge = HostClipboardReadTooLarge;
    using Empty = HostClipboardReadEmpty;
    using Unsupported = HostClipboardReadUnsupported;
    using Invalid = HostClipboardReadInvalid;
    enum class Kind { content, tooLarge, empty, unsupported, invalid };
    std::variant<Content, TooLarge, Empty, Unsupported, Invalid> value;
    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool operator==(const HostClipboardReadResult&) const = default;
};

class HostClipboard {
public:
    using ReadResult = HostClipboardReadResult;
    // Runs once the content is on the clipboard, with the change count that follows this
    // write's own change, or with none when the clipboard could not take it; on the clipboard's
    // thread.
    using Written = std::function<void(std::optional<std::int64_t> changeCount)>;

    virtual ~HostClipboard() = default;
    virtual std::int64_t changeCount() const = 0;
    // It is the user's general clipboard (recorded only; nothing depends on it).
    virtual bool isGeneral() const = 0;
    // The current content; blocks the calling thread until the owner answered or timed out, or
    // `stop` gave up on it (what was read by then, often empty).
    virtual ReadResult read(std::stop_token stop) = 0;
    // Puts the content on the clipboard as one item.
    virtual void write(ClipboardContent content, Written written) = 0;
    // Offers what our last write put on the clipboard as the desktop's primary selection too,
    // which some programs paste instead (the xterm family's Shift+Insert); `done` hears, on the
    // clipboard's thread, whether it is offered. A desktop without one answers false.
    virtual void offerAsPrimarySelection(std::function<void(bool offered)> done) {
        if (done)
            done(false);
    }
};

} // namespace skarvo
