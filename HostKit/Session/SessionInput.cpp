// SessionInput.cpp
#include "HostKit/Session/SessionInput.hpp"

#include <algorithm>
#include <utility>

namespace skarvo {
namespace {

// HID keyboard usages of "c" and "x".
constexpr std::uint16_t kUsageC = 6;
constexpr std::uint16_t kUsageX = 27;

bool isCopyOrCut(const KeyCombo& combo) {
    // The modifiers must be exactly command, so command and shift with "c" is no copy. The kind is
    // tested before std::get, which throws when the variant holds another alternative.
    if (combo.modifiers != Modifiers::command || combo.key.kind() != KeyCombo::Key::Kind::character)
        return false;
    const std::string& character = std::get<KeyCombo::Key::Character>(combo.key.value).character;
    return character == "c" || character == "x";
}

bool isCopyOrCutKeyPress(const InputEvent& event) {
    const auto* key = std::get_if<InputEvent::Key>(&event.value);
    // A release does not count, so a keystroke arms the watch at its press and not again as the
    // key comes up.
    if (!key || !key->down || (key->usage != kUsageC && key->usage != kUsageX))
        return false;
    // Caps lock may be on beside command; shift or another added modifier makes the press
    // something else.
    return key->modifiers == Modifiers::command || key->modifiers == Modifiers{Modifiers::command, Modifiers::capsLock};
}

} // namespace

SessionInput::SessionInput(std::shared_ptr<HostClipboard> pasteboard, std::shared_ptr<const NanosClock> clock,
                           Output output, std::shared_ptr<PasteKeys> pasteKeys)
    : pasteboard_(std::move(pasteboard)), clock_(std::move(clock)), output_(std::move(output)),
      pasteKeys_(std::move(pasteKeys)) {}

void SessionInput::handle(const InputEvent& event) {
    InputInjector* injector = output_.injector();
    if (const auto* shortcut = std::get_if<InputEvent::Shortcut>(&event.value)) {
        if (!shortcut->combo.isWellFormed() || !injector)
            return;
        if (isCopyOrCut(shortcut->combo))
            armCopyWatch(); // before the keystroke, so the copy it causes is seen
        // The combo is copied into the answer, because the event is a reference that may be gone
        // once the route is known.
        injector->deliver(shortcut->combo, back([combo = shortcut->combo](SessionInput& self, ShortcutRoute route) {
                              self.output_.report(HostEvent{HostEvent::ShortcutDelivered{combo, route}});
                          }));
        return;
    }
    if (!injector)
        return;
    // The copy check reads the cleaned event, so input that sanitized() rejects neither arms the
    // watch nor reaches the injector.
    const std::optional<InputEvent> cleaned = event.sanitized();
    if (!cleaned)
        return;
    if (isCopyOrCutKeyPress(*cleaned))
        armCopyWatch();
    injector->apply(*cleaned);
}

bool SessionInput::passesOver(ByteView payload) {
    const std::optional<InputEvent::Kind> kind = ControlMessage::inputKindOf(payload);
    if (!kind)
        return false;
    InputInjector* injector = output_.injector();
    // Without a stream even a key release is passed over; with one, text is the sole kind that can
    // be.
    if (!injector)
        return true;
    return *kind == InputEvent::Kind::text && injector->refusesText(payload.size());
}

void SessionInput::armCopyWatch() {
    ClipboardBridge& clipboard = output_.clipboard();
    const ClipboardSettings& settings = clipboard.settings();
    if (!settings.isEnabled || settings.macToPhone == ClipboardSettings::HostToPhone::onRequest)
        return;
    // The count is taken before the keystroke goes out, so that the copy it causes can show as a
    // different count. The deadline runs from now: a press at 10 s is watched until 12 s. Both are
    // in place before updateWatch is called.
    clipboard.setSeenChangeCount(pasteboard_ ? pasteboard_->changeCount() : 0);
    clipboard.setCopyDeadline(clock_->now() + kCopyWatch);
    clipboard.updateWatch();
}

void SessionInput::checkShortcuts(const std::vector<KeyCombo>& combos) {
    checkedShortcuts_.clear();
    for (const KeyCombo& combo : combos) {
        // The limit counts the combos kept, not those received: of 70 with 10 malformed or
        // repeated, 60 are kept and the loop runs to the end.
        if (checkedShortcuts_.size() == kMaxCheckedShortcuts)
            break;
        if (combo.isWellFormed() &&
            std::find(checkedShortcuts_.begin(), checkedShortcuts_.end(), combo) == checkedShortcuts_.end())
            checkedShortcuts_.push_back(combo);
    }
    sendUnavailableShortcuts();
}

void SessionInput::streamShown() {
    // The noted layout belonged to the earlier stream. Until the new stream's answer notes one,
    // checkLayout has nothing to compare and does not ask.
    checkedLayoutID_.reset();
    if (!checkedShortcuts_.empty())
        sendUnavailableShortcuts();
}

void SessionInput::checkLayout() {
    InputInjector* injector = output_.injector();
    if (checkedShortcuts_.empty() || !checkedLayoutID_ || !injector)
        return;
    injector->currentKeyboardLayoutID(back([injector](SessionInput& self, std::string layoutID) {
        // The captured pointer is compared, not dereferenced: the injector asked may have been
        // replaced by the time its answer reaches the strand.
        if (self.output_.injector() != injector || !self.checkedLayoutID_ || *self.checkedLayoutID_ == layoutID)
            return;
        self.sendUnavailableShortcuts(); // the layout changed what can be typed
    }));
}

void SessionInput::sendUnavailableShortcuts() {
    InputInjector* injector = output_.injector();
    if (!injector)
        return; // answered when a stream starts
    injector->unavailableShortcuts(
        checkedShortcuts_,
        back([injector](SessionInput& self, std::string layoutID, std::vector<KeyCombo> unavailable) {
            // The layout is noted for the stream that was asked; a newer one asks again itself.
            if (self.output_.injector() == injector)
                self.checkedLayoutID_ = std::move(layoutID);
            self.output_.send(ControlMessage{ControlMessage::ShortcutsUnavailable{std::move(unavailable)}});
        }));
}

// Where no paste can be tried, `done` runs inside this call with false. Otherwise it waits for the
// answer that comes through back(), and is dropped with that answer if this part has gone by then.
void SessionInput::paste(std::function<void(bool pasted)> done) {
    if (!output_.injector()) {
        done(false);
        return;
    }
    const KeyCombo controlV = KeyCombo::character("v", Modifiers::command);
    if (!pasteKeys_) {
        deliverPaste(controlV, std::move(done));
        return;
    }
    // The streamedWindow callback may be unset, which counts as no known window and ends in false
    // below.
    const std::optional<std::uint32_t> window = output_.streamedWindow ? output_.streamedWindow() : std::nullopt;
    const std::optional<PasteKey> key = window ? pasteKeys_->keyFor(*window) : std::nullopt;
    if (!key) {
        done(false); // a key that may do something else is not pressed: the content is stored
        return;
    }
    switch (*key) {
    case PasteKey::controlV: deliverPaste(controlV, std::move(done)); return;
    case PasteKey::controlShiftV:
        deliverPaste(KeyCombo::character("v", Modifiers{Modifiers::command, Modifiers::shift}), std::move(done));
        return;
    // A key is looked up for a known window only, so `window` holds a value here.
    case PasteKey::shiftInsert: pasteSelection(*window, std::move(done)); return;
    }
}

void SessionInput::deliverPaste(const KeyCombo& combo, std::function<void(bool pasted)> done) {
    InputInjector* injector = output_.injector();
    if (!injector) {
        done(false);
        return;
    }
    injector->deliver(combo, back([combo, done](SessionInput& self, ShortcutRoute route) {
                          // The route is reported even when it is unavailable, so the host's event
                          // tells of the failed attempt too.
                          self.output_.report(HostEvent{HostEvent::ShortcutDelivered{combo, route}});
                          // An unavailable route pasted nothing: the phone hears `stored`, not `pasted`.
                          done(route.kind() != ShortcutRoute::Kind::unavailable);
                      }));
}

// The xterm family pastes the primary selection: it is given the clipboard's content first.
void SessionInput::pasteSelection(std::uint32_t window, std::function<void(bool pasted)> done) {
    if (!pasteboard_) {
        done(false);
        return;
    }
    // The key press waits for the offer's answer: pressed earlier, Shift+Insert could paste the
    // previous selection. A refused offer presses nothing.
    pasteboard_->offerAsPrimarySelection(back([window, done](SessionInput& self, bool offered) {
        if (!offered || !self.pasteKeys_) {
            done(false);
            return;
        }
        self.pasteKeys_->pressShiftInsert(window, self.back([done](SessionInput&, bool pressed) { done(pressed); }));
    }));
}

} // namespace skarvo
