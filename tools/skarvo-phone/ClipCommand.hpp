// ClipCommand.hpp
//
// The phone's side of clipboard sharing, as the `clip` commands run it. Sending announces the
// content with a `clipboard` header and sends its bytes in clipboard chunks of 64 KiB, then waits
// for the host's `clipboardResult` for that transfer. Receiving rebuilds the host's transfers
// with ClipboardReceiver, through the same cleaning rules as the host; saving writes each
// representation to its own file. Every other control message is handed on.
#pragma once

#include "StreamCore/Clipboard/ClipboardContent.hpp"
#include "StreamCore/Clipboard/ClipboardReason.hpp"
#include "StreamCore/Clipboard/ClipboardResult.hpp"
#include "StreamCore/Clipboard/ClipboardTransfer.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace skarvo {

struct PhoneArguments;

struct ClipCommand {
    using Clock = PhoneClient::Clock;
    using MessageSink = std::function<void(const ControlMessage&)>;

    // What the host sent: a transfer (whose content is there when it rebuilt whole), or a result.
    struct Received {
        std::optional<ClipboardTransfer> transfer;
        std::optional<ClipboardContent> content;
        std::optional<ClipboardResult> result;
    };

    // The first transfer ID of a phone's session.
    static constexpr std::uint32_t kFirstTransferID = 1;

    // Sends `content` as transfer `id` and answers the host's result for it; none when none came
    // by the deadline. Throws PhoneError (the client's).
    static std::optional<ClipboardResult> send(PhoneClient& client, const ClipboardContent& content,
                                               ClipboardReason reason, std::uint32_t id, Clock::time_point deadline,
                                               const MessageSink& onMessage);
    // Asks for the host's clipboard and waits for what comes back.
    static Received get(PhoneClient& client, bool includeConcealed, Clock::time_point deadline,
                        const MessageSink& onMessage);
    // Waits for the next transfer or result the host sends (after a copy, a change, a request);
    // an empty Received when nothing came by the deadline.
    static Received receive(PhoneClient& client, Clock::time_point deadline, const MessageSink& onMessage);

    // Writes every representation to `directory`/clipboard.EXT (txt, rtf, html, url, png, jpg)
    // and answers the files written. Throws PhoneError (Output).
    static std::vector<std::filesystem::path> save(const ClipboardContent& content,
                                                   const std::filesystem::path& directory);

    // The `clip` command: 0 when the content was stored or pasted (send) or arrived (get).
    static int run(PhoneClient& client, const PhoneArguments& arguments, const MessageSink& print);
};

} // namespace skarvo
