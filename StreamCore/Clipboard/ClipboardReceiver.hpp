// ClipboardReceiver.hpp
//
// Collects the chunks of one incoming clipboard transfer and rebuilds its content through the
// same cleaning rules the sender used. It holds at most one transfer: a new header drops the
// one in progress, and chunks of any other ID are ignored, so a late chunk of an abandoned
// transfer cannot corrupt the next one. A header is checked against the limits before
// anything is buffered, and no chunk may carry the buffer past the announced total, so a peer
// cannot make the receiver hold more than one transfer's cap.
//
// There is no timeout inside: a transfer whose chunks never come stays until the next header
// or a reset, which its owner decides on.
#pragma once

#include "StreamCore/Clipboard/ClipboardChunk.hpp"
#include "StreamCore/Clipboard/ClipboardContent.hpp"
#include "StreamCore/Clipboard/ClipboardTransfer.hpp"

#include <optional>
#include <variant>

namespace skarvo {

struct ClipboardReceiverComplete {
    ClipboardTransfer transfer;
    ClipboardContent content;
    bool operator==(const ClipboardReceiverComplete&) const = default;
};

struct ClipboardReceiverFailed {
    ClipboardTransfer transfer;
    bool operator==(const ClipboardReceiverFailed&) const = default;
};

struct ClipboardReceiverPending {
    bool operator==(const ClipboardReceiverPending&) const = default;
};

struct ClipboardReceiver {
    struct Event {
        using Complete = ClipboardReceiverComplete; // arrived whole, content valid
        using Failed = ClipboardReceiverFailed;     // broke a rule and was dropped
        using Pending = ClipboardReceiverPending;   // nothing yet, or not for this transfer
        enum class Kind { complete, failed, pending };

        std::variant<Complete, Failed, Pending> value;

        Kind kind() const { return static_cast<Kind>(value.index()); }
        bool operator==(const Event&) const = default;
    };

    std::optional<ClipboardTransfer> transfer;
    Bytes buffer;

    const std::optional<ClipboardTransfer>& current() const { return transfer; }

    // Drops any transfer in progress (without an event), then starts this one when its header
    // is within the limits. False, and idle, otherwise.
    bool begin(const ClipboardTransfer& header);

    Event receive(const ClipboardChunk& chunk);

    void reset();

    bool operator==(const ClipboardReceiver&) const = default;

private:
    Event fail();
};

} // namespace skarvo
