// ShortcutCommands.cpp
#include "tools/skarvo-phone/ShortcutCommands.hpp"

#include "StreamCore/Shortcuts/CustomShortcuts.hpp"
#include "StreamCore/Shortcuts/ShortcutLibrary.hpp"
#include "StreamCore/Windows/WindowCommand.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace skarvo {
namespace {

using Clock = PhoneClient::Clock;

// Runs three shortcut commands. The strip command works without a host: it lays an optional user
// document over the built-in catalogue, prints the resulting buttons and saves the document back.
// The library check and the sticky input command talk to a host through a PhoneClient: they start
// a window stream first when a window is given, send their messages, listen until a deadline and
// then stop that stream. Messages pass through the caller's sink on their way out as well as in,
// with typed text masked when sent. Failures of files and of the stream start are thrown as
// PhoneError.
constexpr std::chrono::seconds kDefaultAnswer{10};
constexpr std::chrono::seconds kDefaultStickyWait{1};

// Gives a fixed point in time rather than a duration, so a receive loop that reuses it has one
// budget in all and a talkative host cannot stretch the wait.
Clock::time_point after(std::chrono::nanoseconds wait) { return Clock::now() + wait; }

void note(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// An action is taken to be a Key or else a Window. std::get throws std::bad_variant_access for
// anything else, so a new kind of action needs its own branch here.
std::string actionText(const Shortcut::Action& action) {
    if (const auto* key = std::get_if<ShortcutAction::Key>(&action.value))
        return key->combo.symbols();
    return "window " + std::string(rawValue(std::get<ShortcutAction::Window>(action.value).command));
}

std::string glyphText(const Shortcut::Glyph& glyph) {
    if (const auto* text = std::get_if<ShortcutGlyph::Text>(&glyph.value))
        return "text \"" + text->text + "\"";
    return "symbol " + std::get<ShortcutGlyph::Symbol>(glyph.value).name;
}

// The separator is skipped while the text is still empty, which puts spaces only between combos.
// An empty list reads "none" so that the note still says something.
std::string combosText(const std::vector<KeyCombo>& combos) {
    std::string text;
    for (const KeyCombo& combo : combos)
        text += (text.empty() ? "" : " ") + combo.symbols();
    return text.empty() ? "none" : text;
}

// The document's bytes, or nothing when there is no file yet.
std::optional<std::string> readDocument(const std::filesystem::path& file) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    // Tested before the error code, because that code may be set for a missing path too. In the
    // other order "no file yet" would become a Store error.
    if (status.type() == std::filesystem::file_type::not_found)
        return std::nullopt;
    if (error || !std::filesystem::is_regular_file(status))
        throw PhoneError(PhoneError::Kind::Store, file.string() + " is not a readable file");
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        throw PhoneError(PhoneError::Kind::Store, file.string() + " cannot be read: " + error.message());
    // Checked before any byte is loaded. The limit itself is allowed: 4194304 bytes pass, 4194305
    // are refused.
    if (size > ShortcutCommands::kMaxDocumentBytes)
        throw PhoneError(PhoneError::Kind::Store, file.string() + " has " + std::to_string(size) +
                                                      " bytes, more than a shortcut document may have (" +
                                                      std::to_string(ShortcutCommands::kMaxDocumentBytes) + ")");
    // Binary mode keeps line endings untranslated, so the parser gets the bytes as they are on
    // disk.
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw PhoneError(PhoneError::Kind::Store, file.string() + " cannot be read");
    return bytes;
}

// Written beside the file and renamed over it, so a failed write leaves the old document whole.
void writeDocument(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    {
        // The inner scope closes the stream before the rename, since some platforms will not
        // rename a file that is still open.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Buffered bytes are pushed out now so that a full disk shows in the stream state tested
        // next. The destructor would also flush, but it reports nothing.
        out.flush();
        if (!out)
            throw PhoneError(PhoneError::Kind::Output, "cannot write " + temporary.string());
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error) {
        // Best effort: the result overwrites the rename's error code, which the message below does
        // not use.
        std::filesystem::remove(temporary, error);
        throw PhoneError(PhoneError::Kind::Output, "cannot replace " + file.string());
    }
}

// The version is shown only for a newer document, so version 3 reads "newerVersion(3)" while other
// outcomes are just the name of their kind.
std::string outcomeText(const CustomShortcuts::LoadOutcome& outcome) {
    if (outcome.kind() == CustomShortcuts::LoadOutcome::Kind::newerVersion)
        return "newerVersion(" + std::to_string(outcome.version()) + ")";
    return toString(outcome.kind());
}

} // namespace

// Sends the request with the default frame rate and bitrate, then reads until the host says the
// stream runs. A message is printed before it is judged, so the one that ends the wait reaches the
// sink too. The deadline is set once, after sending, and covers the whole loop; reaching it throws
// Timeout.
void ShortcutCommands::startStream(PhoneClient& client, std::uint32_t windowID, std::chrono::nanoseconds timeout,
                                   const MessageSink& print) {
    StreamRequest request;
    request.windowID = windowID;
    request.fps = PhoneArguments::kDefaultFps;
    request.bitrateKbps = PhoneArguments::kDefaultBitrateKbps;
    client.send(ControlMessage{ControlMessage::StartStream{request}});
    const Clock::time_point deadline = after(timeout);
    while (const std::optional<ControlMessage> message = client.receive(deadline)) {
        print(*message);
        if (message->kind() == ControlMessage::Kind::streamStarted)
            return;
        // The error is not matched to this request: any Error that arrives before streamStarted
        // ends the wait.
        if (const auto* error = std::get_if<ControlMessage::Error>(&message->value))
            throw PhoneError(error->error, "the host did not stream window " + std::to_string(windowID) + ": " +
                                               std::string(caseName(error->error.kind())));
        if (message->kind() == ControlMessage::Kind::streamEnded)
            throw PhoneError(PhoneError::Kind::Unexpected, "the stream of window " + std::to_string(windowID) + " ended");
    }
    throw PhoneError(PhoneError::Kind::Timeout, "the host did not start streaming window " + std::to_string(windowID));
}

namespace {

// The host gets the full message while the sink gets the printable form. Sending comes first, so a
// message whose send throws is not printed as sent.
void send(PhoneClient& client, const ControlMessage& message, const ShortcutCommands::MessageSink& print) {
    client.send(message);
    print(ShortcutCommands::printable(message));
}

// One message goes out per event, in list order. The order matters because a release has to follow
// its press.
void sendInput(PhoneClient& client, const std::vector<InputEvent>& events, const ShortcutCommands::MessageSink& print) {
    for (const InputEvent& event : events)
        send(client, ControlMessage{ControlMessage::Input{event}}, print);
}

std::string latchText(const ModifierLatch& latch) {
    std::string text;
    for (ModifierKey key : kAllModifierKeys)
        text += (text.empty() ? "" : ", ") + std::string(caseName(key)) + " " + toString(latch[key]);
    return text;
}

} // namespace

// With no document named, or none on disk yet, the custom shortcuts stay empty and the strip is
// the built-in one. A missing file leaves keepFile false, so the save at the end creates it.
int ShortcutCommands::strip(const ShortcutArguments& arguments) {
    const ShortcutLibrary& builtIn = ShortcutLibrary::builtIn();
    CustomShortcuts custom;
    bool keepFile = false;
    if (arguments.document) {
        const std::optional<std::string> bytes = readDocument(*arguments.document);
        if (!bytes) {
            note("no shortcut document at " + arguments.document->string() + " yet: the built-in buttons");
        } else {
            CustomShortcuts::Loaded loaded = CustomShortcuts::load(std::string_view(*bytes));
            note("shortcut document " + arguments.document->string() + ": " + outcomeText(loaded.outcome));
            using Kind = CustomShortcuts::LoadOutcome::Kind;
            // A newer app's document, or one this build cannot read, is not ours to overwrite.
            keepFile = loaded.outcome.kind() == Kind::unreadable || loaded.outcome.kind() == Kind::newerVersion;
            // Taken over whatever the outcome was. A document that must be kept still supplies the
            // shortcuts the loader returned; only the save is held back.
            custom = std::move(loaded.shortcuts);
        }
    }

    const std::vector<Shortcut> strip = custom.strip(arguments.bundleID, builtIn);
    // An app without a set of its own gives nothing here, and the note then names the default set.
    const std::optional<ShortcutSet> set = builtIn.appSet(arguments.bundleID);
    note("strip for " + arguments.bundleID + " (" + (set ? set->name : builtIn.defaultSet.name) +
         (custom.isEdited(arguments.bundleID) ? ", edited" : "") + "): " + std::to_string(strip.size()) + " buttons");
    for (const Shortcut& shortcut : strip) {
        std::fputs((encodeJsonText(shortcut) + "\n").c_str(), stdout);
        note("  " + shortcut.id + ": \"" + shortcut.label + "\", " + glyphText(shortcut.glyph) + ", " +
             actionText(shortcut.action));
    }
    // The strip is pushed out before the save, so a reader on a pipe has it even when writing the
    // document throws.
    std::fflush(stdout);

    if (arguments.document) {
        if (keepFile) {
            note(arguments.document->string() + " left as it is");
        } else {
            // Runs although this command edits nothing: the file is rewritten in the form
            // documentText gives.
            writeDocument(*arguments.document, custom.documentText());
            note("saved " + arguments.document->string());
        }
    }
    return 0;
}

// The timeout applies twice, once to the stream start and once to the answer, so with a window and
// the default of 10 seconds the command can wait about 20. It returns 0 for any answer, even one
// that lists combos, and 1 when none came.
int ShortcutCommands::checkLibrary(PhoneClient& client, const PhoneArguments& arguments, const MessageSink& print) {
    const std::chrono::nanoseconds timeout = arguments.wait.value_or(kDefaultAnswer);
    const ShortcutArguments& shortcuts = arguments.shortcuts;
    if (shortcuts.windowID)
        startStream(client, *shortcuts.windowID, timeout, print);
    const std::vector<KeyCombo> combos = ShortcutLibrary::builtIn().keyCombos();
    send(client, ControlMessage{ControlMessage::ShortcutCheck{combos}}, print);
    note("asked about " + std::to_string(combos.size()) + " combos");

    // Optional so that no answer can be told from an empty one, which means that the host reported
    // no combo as unavailable.
    std::optional<std::vector<KeyCombo>> unavailable;
    const Clock::time_point deadline = after(timeout);
    while (const std::optional<ControlMessage> message = client.receive(deadline)) {
        print(*message);
        if (const auto* answer = std::get_if<ControlMessage::ShortcutsUnavailable>(&message->value)) {
            unavailable = answer->combos;
            break;
        }
    }
    // Sent before the result is looked at, so the stream started above is stopped with or without
    // an answer.
    if (shortcuts.windowID)
        client.send(ControlMessage{ControlMessage::StopStream{}});
    if (!unavailable) {
        std::fprintf(stderr, "skarvo-phone: no answer within %g s (the host answers while it streams a window: --window ID)\n",
                     std::chrono::duration<double>(timeout).count());
        return 1;
    }
    note(std::to_string(unavailable->size()) + " of " + std::to_string(combos.size()) +
         " combos cannot be typed: " + combosText(*unavailable));
    return 0;
}

// The wait argument sets only how long to listen after the last event; the stream start uses the
// fixed default answer time. One latch lives through all the steps, so a modifier latched by one
// step can act on a later one.
int ShortcutCommands::sticky(PhoneClient& client, const PhoneArguments& arguments, const MessageSink& print) {
    const ShortcutArguments& shortcuts = arguments.shortcuts;
    if (shortcuts.windowID)
        startStream(client, *shortcuts.windowID, kDefaultAnswer, print);
    ModifierLatch latch;
    for (const StickyStep& step : shortcuts.steps) {
        sendInput(client, play(step, latch, PhoneClient::uptime()), print);
        note(describe(step) + ": " + latchText(latch));
    }
    // Nothing stays pressed: a scroll at the end is over, and any held key comes up.
    sendInput(client, latch.endScroll(), print);
    sendInput(client, latch.clear(), print);

    // Nothing ends this loop early: it prints what the host sends until the full wait is over, 1
    // second by default. An Error from the host is printed like any other message and the result
    // is still 0.
    const Clock::time_point deadline = after(arguments.wait.value_or(kDefaultStickyWait));
    while (const std::optional<ControlMessage> message = client.receive(deadline))
        print(*message);
    if (shortcuts.windowID)
        client.send(ControlMessage{ControlMessage::StopStream{}});
    return 0;
}

std::vector<InputEvent> ShortcutCommands::play(const StickyStep& step, ModifierLatch& latch, UptimeClock::time_point at) {
    // A key already in the wanted state gets no tap, so repeating a step does not move it on. The
    // bound also keeps the loop finite if the state is not reached.
    const auto tapUntil = [&](ModifierLatch::State wanted) {
        // At most three taps reach any state from any other.
        for (int taps = 0; taps < 3 && latch[step.modifier] != wanted; ++taps)
            latch.tap(step.modifier, at);
    };
    std::vector<InputEvent> events;
    // The latch returns a list for one event, so the results are appended in order rather than
    // taken one for one.
    const auto route = [&](const InputEvent& event) {
        std::vector<InputEvent> routed = latch.route(event);
        events.insert(events.end(), routed.begin(), routed.end());
    };
    switch (step.kind) {
    case StickyStep::Kind::latch: tapUntil(ModifierLatch::State::latched); break;
    case StickyStep::Kind::lock: tapUntil(ModifierLatch::State::locked); break;
    case StickyStep::Kind::type: route(InputEvent::text(step.text)); break;
    case StickyStep::Kind::key:
        route(InputEvent::key(step.usage, true, {}));
        route(InputEvent::key(step.usage, false, {}));
        break;
    case StickyStep::Kind::tap:
        route(InputEvent::mouseDown(step.x, step.y, MouseButton::left, 1));
        route(InputEvent::mouseUp(step.x, step.y, MouseButton::left));
        break;
    case StickyStep::Kind::scroll: route(InputEvent::scroll(step.x, step.y, step.dx, step.dy)); break;
    }
    return events;
}

// For typed text the size is in bytes, not characters: "hello" becomes "(5 bytes, not shown)".
// Other messages come back as they are, and that includes key events, whose usage stays visible.
ControlMessage ShortcutCommands::printable(const ControlMessage& message) {
    const auto* input = std::get_if<ControlMessage::Input>(&message.value);
    if (!input)
        return message;
    const auto* text = std::get_if<InputEvent::Text>(&input->event.value);
    if (!text)
        return message;
    return ControlMessage{ControlMessage::Input{InputEvent::text("(" + std::to_string(text->text.size()) + " bytes, not shown)")}};
}

} // namespace skarvo
