// SessionInput.hpp
//
// The phone's input to the streamed window: pointer, keys, scrolls and text go to the running
// stream's injector (nothing without a stream), shortcuts are delivered by the route the
// injector chooses, and a copy or cut keystroke arms the clipboard's copy watch first, so the
// copy it causes is seen. It also keeps the phone's list of shortcuts to check, answered for each
// stream and again when the keyboard layout changes. Used on the session's strand only.
#pragma once

#include "HostKit/Core/HostEvent.hpp"
#include "HostKit/Platform/ClipboardBridge.hpp"
#include "HostKit/Platform/HostClipboard.hpp"
#include "HostKit/Platform/PasteKeys.hpp"
#include "HostKit/Platform/InputInjector.hpp"
#include "StreamCore/Messages/InputEvent.hpp"
#include "StreamCore/Shortcuts/KeyCombo.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"
#include "StreamCore/Wire/NanosClock.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

class SessionInput {
public:
    static constexpr std::size_t kMaxCheckedShortcuts = 64;
    // How long after a copy or cut keystroke a clipboard change counts as its copy.
    static constexpr std::chrono::nanoseconds kCopyWatch{std::chrono::seconds(2)};

    // What input asks of its session. All run on the strand.
    struct Output {
        std::function<void(const ControlMessage& message)> send;
        std::function<void(HostEvent event)> report;
        std::function<InputInjector*()> injector; // the running stream's, or none
        std::function<ClipboardBridge&()> clipboard;
        // Runs work on the strand while the session lives; callable from any thread. The
        // injector answers on its own queue and comes back through it.
        std::function<void(std::function<void()> work)> onStrand;
        // The streamed window's ID, or none without a stream; used for the paste key.
        std::function<std::optional<std::uint32_t>()> streamedWindow;
    };

    // Without `pasteKeys` every window pastes with Control+V.
    SessionInput(std::shared_ptr<HostClipboard> pasteboard, std::shared_ptr<const NanosClock> clock, Output output,
                 std::shared_ptr<PasteKeys> pasteKeys = nullptr);

    void handle(const InputEvent& event);
    // Whether a control message is input dropped before it is decoded: any input without a
    // stream, and a text the injector's queue has no room for. A phone that types far faster
    // than the desktop takes it would otherwise keep the session decoding long texts only to drop
    // them, seconds behind what the phone sent: its pings would wait, and a phone that leaves is
    // known to have gone only once its last bytes have been read. The text is never longer than
    // its message, and the queue is asked for room for the whole message: one that would just
    // have fitted may be dropped with the rest when the queue is all but full.
    bool passesOver(ByteView payload);
    // The phone's shortcuts to check: at most 64 well-formed ones, each once.
    void checkShortcuts(const std::vector<KeyCombo>& combos);
    // A new stream runs: the phone learns which of its shortcuts cannot be typed into it.
    void streamShown();
    // Asks again when the keyboard layout changed what can be typed.
    void checkLayout();
    // Pastes into the streamed window with the window's own paste key; `done` hears, on the
    // strand, whether a paste was delivered (false without a stream, when no route could deliver
    // it, or when the host cannot know how the window pastes).
    void paste(std::function<void(bool pasted)> done);

private:
    void armCopyWatch();
    void deliverPaste(const KeyCombo& combo, std::function<void(bool pasted)> done);
    void pasteSelection(std::uint32_t window, std::function<void(bool pasted)> done);
    void sendUnavailableShortcuts();

    std::shared_ptr<HostClipboard> pasteboard_;
    std::shared_ptr<const NanosClock> clock_;
    Output output_;
    std::shared_ptr<PasteKeys> pasteKeys_;
    std::vector<KeyCombo> checkedShortcuts_;
    std::optional<std::string> checkedLayoutID_; // the keyboard layout the shortcuts were checked for
    // Answers of the injector do nothing once this part is gone.
    std::shared_ptr<SessionInput*> alive_ = std::make_shared<SessionInput*>(this);

    // `answer(self, values...)` on the strand while this part lives.
    template <class Answer> auto back(Answer answer);
};

template <class Answer> auto SessionInput::back(Answer answer) {
    return [onStrand = output_.onStrand, weak = std::weak_ptr(alive_), answer](auto... values) {
        onStrand([weak, answer, values...]() mutable {
            if (const auto alive = weak.lock())
                answer(**alive, std::move(values)...);
        });
    };
}

} // namespace skarvo
