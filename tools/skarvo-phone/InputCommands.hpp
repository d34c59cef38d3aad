// InputCommands.hpp
//
// The phone's input commands (tap, drag, scroll, key, type, shortcut, check-shortcuts with
// combos): each sends its input to the streamed window, streaming the window named with
// --window first, and waits until the host has handled it. Sent and arriving control messages
// go to `print`; typed text is printed by its length only.
#pragma once

#include "tools/skarvo-phone/InputArguments.hpp"
#include "tools/skarvo-phone/PhoneArguments.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"
#include "tools/skarvo-phone/ShortcutCommands.hpp"

#include <vector>

namespace skarvo {

class InputCommands {
public:
    // The steps of a drag between its ends.
    static constexpr int kDragSteps = 8;

    // Throws PhoneError.
    static int run(PhoneClient& client, const PhoneArguments& arguments, const ShortcutCommands::MessageSink& print);
    // The input events of a command (none for check-shortcuts).
    static std::vector<InputEvent> events(const InputArguments& input);
};

} // namespace skarvo
