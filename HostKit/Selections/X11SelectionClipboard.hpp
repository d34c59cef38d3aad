// X11SelectionClipboard.hpp
//
// The desktop clipboard as an X selection (CLIPBOARD unless named otherwise), on a worker thread
// of its own with its own connection and a hidden window: X connections serve one thread, and the
// owner must answer other programs' requests whenever they come. The worker waits on the
// connection and on the next stalled transfer's deadline through its io_context; the clipboard
// stops it before anything of it goes.
// - Writing takes the selection with a server timestamp and serves the content's targets
//   (X11ClipboardTargets) until another program takes it (X11SelectionServer).
// - Reading runs on the caller's thread through an X11SelectionReader with a connection of its
//   own, one read at a time: it asks for TARGETS, then for the targets the rules want, every
//   conversion of the read drawing on one budget of time and bounded by the caller's stop
//   token, so an owner that hangs or drips delays a read (once, not once per target) but never
//   holds it, and never delays a write: no TARGETS answer reads as empty, a target that fails is
//   skipped. Our own selection is read from what we serve. Picture conversion runs on the
//   reading thread.
// - What we wrote can be offered as PRIMARY too, from the same buffers, for the programs that
//   paste only that selection; PRIMARY changes do not move the change count.
// - The change count is bumped by every XFixes selection-owner event (a new owner, or the owner's
//   window or client gone); a write answers the count that follows its own ownership change.
#pragma once

#include "HostKit/Platform/HostClipboard.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace skarvo {

class X11SelectionReader;

class X11SelectionClipboard final : public HostClipboard {
public:
    static constexpr std::chrono::milliseconds kRequestTimeout{1000};
    static constexpr const char* kGeneralSelection = "CLIPBOARD";

    // Opens `displayName` (DISPLAY when empty) for the selection named `selection` (CLIPBOARD
    // when empty). Throws PlatformError when the display does not open or lacks XFixes.
    explicit X11SelectionClipboard(const std::string& displayName = {}, const std::string& selection = {});
    ~X11SelectionClipboard() override;

    std::int64_t changeCount() const override;
    bool isGeneral() const override;
    ReadResult read(std::stop_token stop) override;
    void write(ClipboardContent content, Written written) override;
    void offerAsPrimarySelection(std::function<void(bool offered)> done) override;

private:
    class Worker;
    std::unique_ptr<Worker> worker_;
    std::unique_ptr<X11SelectionReader> reader_;
    std::mutex readLock_; // one read at a time on the reader's connection
    bool isGeneral_ = true;
};

} // namespace skarvo
