// ClipCommand.cpp
#include "tools/skarvo-phone/ClipCommand.hpp"

#include "StreamCore/Clipboard/ClipboardReceiver.hpp"
#include "StreamCore/Clipboard/ClipboardLimits.hpp"
#include "StreamCore/Wire/WireError.hpp"
#include "tools/skarvo-phone/PhoneArguments.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"
#include "tools/skarvo-phone/ShortcutCommands.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace skarvo {
namespace {

// Sends a clip to the host and waits for its verdict, or asks for the host's clipboard and writes
// what arrives to files. run picks the direction: sending goes through contentToSend and send,
// fetching through get, receive and save. The waiting loops work against a fixed deadline and hand
// each control message to the sink before looking at it themselves. Nothing is kept between calls;
// send recognises its answer by the transfer ID. When the arguments give no wait, run uses these
// 15 seconds.
constexpr std::chrono::seconds kAnswerTimeout{15};

// A value outside the listed cases still gets a usable name, clipboard.bin.
const char* extension(ClipboardFormat format) {
    switch (format) {
    case ClipboardFormat::plainText: return "txt";
    case ClipboardFormat::rtf: return "rtf";
    case ClipboardFormat::html: return "html";
    case ClipboardFormat::url: return "url";
    case ClipboardFormat::png: return "png";
    case ClipboardFormat::jpeg: return "jpg";
    }
    return "bin";
}

// Text wins when both sources are set; without text, clip.file must hold a path, since it is
// dereferenced here. Content that breaks the limits ends as a usage error, before run has sent a
// clipboard header.
ClipboardContent contentToSend(const ClipArguments& clip) {
    if (clip.text) {
        std::optional<ClipboardContent> content = ClipboardContent::fromText(*clip.text);
        if (!content)
            throw usageError("--text must be UTF-8 of 1 to " + std::to_string(ClipboardLimits::textBytes) + " bytes");
        return *content;
    }
    std::ifstream in(*clip.file, std::ios::binary);
    if (!in)
        throw usageError("--file " + clip.file->string() + " cannot be read");
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Taken before the bytes are moved into make, because the error below reports the size and a
    // moved-from vector no longer tells it.
    const std::size_t size = bytes.size();
    std::optional<ClipboardContent> content = ClipboardContent::make({{clip.format, std::move(bytes)}});
    if (!content)
        throw usageError("--file " + clip.file->string() + " (" + std::to_string(size) + " bytes) is not " +
                         std::string(rawValue(clip.format)) + " of at most " +
                         std::to_string(maxBytes(clip.format)) + " bytes");
    return *content;
}

} // namespace

std::optional<ClipboardResult> ClipCommand::send(PhoneClient& client, const ClipboardContent& content,
                                                 ClipboardReason reason, std::uint32_t id, Clock::time_point deadline,
                                                 const MessageSink& onMessage) {
    // The header goes out before the chunks, the same order in which receive handles a transfer
    // from the host. Both carry the same id, which ties them together.
    client.send(ControlMessage{ControlMessage::Clipboard{ClipboardTransfer::forContent(id, reason, content, false)}});
    for (const ClipboardChunk& chunk : ClipboardTransfer::chunks(content, id))
        client.sendFrame(Frame{FrameKind::Clipboard, chunk.frame()});
    // With id 1, a result for transfer 2 is passed to the sink and skipped. The deadline is a
    // fixed point in time, so unrelated messages do not extend the wait.
    while (std::optional<ControlMessage> message = client.receive(deadline)) {
        if (onMessage)
            onMessage(*message);
        if (const auto* result = std::get_if<ControlMessage::ClipboardResult>(&message->value))
            if (result->result.transferID == id)
                return result->result;
    }
    return std::nullopt;
}

ClipCommand::Received ClipCommand::get(PhoneClient& client, bool includeConcealed, Clock::time_point deadline,
                                       const MessageSink& onMessage) {
    // The request carries no ID, so the next transfer to arrive counts as the answer, even one
    // that was already on its way.
    client.send(ControlMessage{ControlMessage::ClipboardRequest{includeConcealed}});
    return receive(client, deadline, onMessage);
}

ClipCommand::Received ClipCommand::receive(PhoneClient& client, Clock::time_point deadline,
                                           const MessageSink& onMessage) {
    ClipboardReceiver receiver;
    Received received;
    while (std::optional<PhoneClient::Arrival> arrival = client.receiveAny(deadline)) {
        if (const auto* message = std::get_if<ControlMessage>(&*arrival)) {
            if (onMessage)
                onMessage(*message);
            if (const auto* header = std::get_if<ControlMessage::Clipboard>(&message->value)) {
                // Recorded before begin is asked, so a caller can tell a refused or unfinished
                // transfer (transfer set, content empty) from silence (nothing set).
                received.transfer = header->transfer;
                if (!receiver.begin(header->transfer))
                    return received; // a header the rules refuse: its chunks would be thrown away
                continue;
            }
            if (const auto* result = std::get_if<ControlMessage::ClipboardResult>(&message->value)) {
                // A result that names a transfer does not end this wait; one without a transfer ID
                // does.
                if (!result->result.transferID) {
                    received.result = result->result;
                    return received;
                }
            }
            continue;
        }
        const Frame& frame = std::get<Frame>(*arrival);
        if (frame.kind != FrameKind::Clipboard)
            continue;
        std::optional<ClipboardChunk> chunk;
        try {
            chunk = ClipboardChunk::fromPayload(frame.payload);
        } catch (const WireError&) {
            continue; // too short to carry a transfer ID
        }
        ClipboardReceiver::Event event = receiver.receive(*chunk);
        // The continue for pending belongs to the while loop, not to the switch: it goes back for
        // the next arrival.
        switch (event.kind()) {
        case ClipboardReceiver::Event::Kind::pending: continue;
        case ClipboardReceiver::Event::Kind::failed: return received;
        case ClipboardReceiver::Event::Kind::complete: {
            auto& complete = std::get<ClipboardReceiver::Event::Complete>(event.value);
            received.transfer = complete.transfer;
            received.content = std::move(complete.content);
            return received;
        }
        }
    }
    return received;
}

std::vector<std::filesystem::path> ClipCommand::save(const ClipboardContent& content,
                                                     const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> written;
    for (const ClipboardRepresentation& representation : content.representations()) {
        // The name depends on the format alone, so a clipboard.png from an earlier run is
        // replaced. The directory must exist already, as opening a file does not create it.
        const std::filesystem::path path = directory / (std::string("clipboard.") + extension(representation.format));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(representation.data.data()),
                  static_cast<std::streamsize>(representation.data.size()));
        if (!out)
            throw PhoneError(PhoneError::Kind::Output, "cannot write " + path.string());
        written.push_back(path);
    }
    return written;
}

int ClipCommand::run(PhoneClient& client, const PhoneArguments& arguments, const MessageSink& print) {
    const ClipArguments& clip = arguments.clip;
    const std::chrono::nanoseconds timeout = arguments.wait.value_or(kAnswerTimeout);
    // The stream is started before the clipboard is touched. The clipboard deadline is computed
    // later, so time spent here does not shorten it.
    if (clip.windowID)
        ShortcutCommands::startStream(client, *clip.windowID, timeout, print);
    if (clip.action == ClipArguments::Action::send) {
        const ClipboardContent content = contentToSend(clip);
        const std::optional<ClipboardResult> result =
            send(client, content, clip.paste ? ClipboardReason::paste : ClipboardReason::store, kFirstTransferID,
                 Clock::now() + timeout, print);
        if (!result) {
            std::fprintf(stderr, "skarvo-phone: the host did not answer the clipboard transfer\n");
            return 1;
        }
        // An answer alone is not success: outcomes other than stored and pasted exit with 1, as
        // silence does.
        return result->outcome == ClipboardResult::Outcome::stored || result->outcome == ClipboardResult::Outcome::pasted
                   ? 0
                   : 1;
    }
    const Received received = get(client, clip.includeConcealed, Clock::now() + timeout, print);
    // A refused header, a failed rebuild, a result without a transfer ID and a passed deadline all
    // end here, since each leaves content empty.
    if (!received.content) {
        std::fprintf(stderr, "skarvo-phone: no clipboard content arrived\n");
        return 1;
    }
    for (const std::filesystem::path& path : save(*received.content, clip.saveDirectory))
        std::fprintf(stderr, "wrote %s (%lld bytes)\n", path.string().c_str(),
                     static_cast<long long>(std::filesystem::file_size(path)));
    return 0;
}

} // namespace skarvo
