// WindowControlCommands.hpp
//
// The phone acting on the streamed window (streaming the window named with --window first):
// `command close|minimize|fullscreen|quit` sends the window command and prints its result;
// `fit W H SCALE phone|pad` passes the area through the phone's own settling (as a rotating
// phone would) and sends it once settled, then prints the host's fit states; `fit off` asks for
// the window back. Each prints what arrives until the wait (--wait) is over.
#pragma once

#include "StreamCore/Windows/WindowCommand.hpp"
#include "StreamCore/Windows/WindowFitRequest.hpp"
#include "tools/skarvo-phone/PhoneClient.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace skarvo {

struct WindowControlArguments {
    std::optional<WindowCommand> command;  // command …
    std::optional<WindowFitRequest> fit;   // fit …
    std::optional<std::uint32_t> windowID; // --window: stream this window first

    static bool isCommand(const std::string& name);
    // The arguments after the command's name. Throws PhoneError (Usage).
    static WindowControlArguments parse(const std::string& command, const std::vector<std::string>& rest);
};

class WindowControlCommands {
public:
    using MessageSink = std::function<void(const ControlMessage&)>;

    // Sends the command or fit and passes what arrives before `wait` to `print`; a command
    // returns 0 once its result has come, 1 when none came. Throws PhoneError.
    static int run(PhoneClient& client, const WindowControlArguments& arguments, std::chrono::nanoseconds wait,
                   const MessageSink& print);
};

} // namespace skarvo
