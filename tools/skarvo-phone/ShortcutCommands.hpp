// ShortcutCommands.hpp
//
// The phone's shortcut commands: the strip for an app over the built-in catalogue and a user
// shortcut document (no host needed), the host's check of the catalogue's combos, and input
// sent through the sticky modifier keys. Like the rest of skarvo-phone, control messages go to
// standard output as one JSON line each (here the ones sent as well as those arriving) and
// everything for people to standard error.
#pragma once

#include "StreamCore/Input/ModifierLatch.hpp"
#include "StreamCore/Messages/ControlMessage.hpp"
#include "tools/skarvo-phone/PhoneArguments.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace skarvo {

class ShortcutCommands {
public:
    using MessageSink = std::function<void(const ControlMessage&)>;

    // Documents larger than this are refused rather than read.
    static constexpr std::size_t kMaxDocumentBytes = 4 * 1024 * 1024;

    // `shortcuts`: prints the strip; loads, reports and saves the user document. Throws
    // PhoneError (Store, Output).
    static int strip(const ShortcutArguments& arguments);

    // `check-shortcuts --library`: sends the catalogue's combos as a shortcut check and waits
    // for the answer. Throws PhoneError.
    static int checkLibrary(PhoneClient& client, const PhoneArguments& arguments, const MessageSink& print);

    // `sticky`: routes the steps through a modifier latch and sends what comes out. Throws
    // PhoneError.
    static int sticky(PhoneClient& client, const PhoneArguments& arguments, const MessageSink& print);

    // The events one step makes through the latch; taps happen at `at`. `latch` and `lock`
    // tap until the key is latched or locked, whatever its state was.
    static std::vector<InputEvent> play(const StickyStep& step, ModifierLatch& latch, UptimeClock::time_point at);

    // Asks the host to stream the window and returns once it says the stream runs. Throws
    // PhoneError.
    static void startStream(PhoneClient& client, std::uint32_t windowID, std::chrono::nanoseconds timeout,
                            const MessageSink& print);

    // A sent input message as printed: typed text is not repeated, only its length.
    static ControlMessage printable(const ControlMessage& message);
};

} // namespace skarvo
