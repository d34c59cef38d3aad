// WindowControlCommands.cpp
#include "tools/skarvo-phone/WindowControlCommands.hpp"

#include "StreamCore/Windows/FitAreaSettling.hpp"
#include "tools/skarvo-phone/ArgumentText.hpp"
#include "tools/skarvo-phone/PhoneError.hpp"
#include "tools/skarvo-phone/ShortcutCommands.hpp"

#include <cmath>
#include <cstdlib>
#include <thread>

namespace skarvo {
namespace {

// Reads the arguments of `command` and `fit` and carries the request out over a connected client.
// When parse returns, exactly one of command and fit is set, and run relies on that: it takes fit
// as present whenever command is empty. run may first start a stream, then sends one message and
// prints what arrives until its deadline. An area goes through the settling first, which blocks
// the calling thread.
double numberArgument(const std::string& text, const char* what) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "120px" fails the end test. "nan",
    // "inf" and an overflowing "1e999" fail the finite test, and "0" and "-5" the last one.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || !(value > 0))
        throw usageError(std::string(what) + " must be a number above 0, got " + shownArgument(text));
    return value;
}

std::optional<WindowCommand> commandNamed(const std::string& name) {
    if (name == "close")
        return WindowCommand::close;
    if (name == "minimize")
        return WindowCommand::minimize;
    if (name == "fullscreen")
        return WindowCommand::toggleFullScreen;
    if (name == "quit")
        return WindowCommand::quitApp;
    return std::nullopt;
}

UptimeClock::time_point uptimeNow() { return PhoneClient::uptime(); }

// The area once the phone's settling lets it go: it is asked again after each wait it names.
FitArea settled(const FitArea& area) {
    // The settling starts fresh for each request and is shown the same area every time, so only
    // the passing of time can change its decision.
    FitAreaSettling settling;
    for (;;) {
        const FitAreaSettling::Decision decision = settling.update(area, uptimeNow());
        switch (decision.kind()) {
        case FitAreaSettling::Decision::Kind::send: return std::get<FitAreaSettling::Send>(decision.value).area;
        case FitAreaSettling::Decision::Kind::checkAgain:
            // Nothing is received during this sleep, and since run has fixed its deadline by then,
            // the sleep uses up part of the wait.
            std::this_thread::sleep_for(std::get<FitAreaSettling::CheckAgain>(decision.value).after);
            break;
        case FitAreaSettling::Decision::Kind::stay: return area; // not reached for a plausible area
        }
    }
}

} // namespace

bool WindowControlArguments::isCommand(const std::string& name) { return name == "command" || name == "fit"; }

// Any name other than "command" is read as fit, so the caller must pass only names that isCommand
// accepts. windowID is left empty here.
WindowControlArguments WindowControlArguments::parse(const std::string& command, const std::vector<std::string>& rest) {
    WindowControlArguments arguments;
    if (command == "command") {
        if (rest.size() != 1)
            throw usageError("command takes one argument (close, minimize, fullscreen or quit), got " +
                             std::to_string(rest.size()));
        arguments.command = commandNamed(rest.front());
        if (!arguments.command)
            throw usageError("the window command is close, minimize, fullscreen or quit, got " + shownArgument(rest.front()));
        return arguments;
    }
    // The one-argument form has to be recognised before the count of four is enforced.
    if (rest.size() == 1 && rest.front() == "off") {
        arguments.fit = WindowFitRequest::off();
        return arguments;
    }
    if (rest.size() != 4)
        throw usageError("fit takes W H SCALE phone|pad, or off; got " + std::to_string(rest.size()) + " arguments");
    FitArea area;
    area.width = numberArgument(rest[0], "the width");
    area.height = numberArgument(rest[1], "the height");
    area.pixelScale = numberArgument(rest[2], "the pixel scale");
    if (rest[3] != "phone" && rest[3] != "pad")
        throw usageError("the device is phone or pad, got " + shownArgument(rest[3]));
    area.device = rest[3] == "phone" ? FitDevice::phone : FitDevice::pad;
    // The host ignores an implausible area without a word; saying so here spares a silent wait.
    if (!area.isPlausible())
        throw usageError("the area must be 100 to 4000 points each way with a pixel scale of 1 to 4");
    arguments.fit = WindowFitRequest::fit(area);
    return arguments;
}

int WindowControlCommands::run(PhoneClient& client, const WindowControlArguments& arguments,
                               std::chrono::nanoseconds wait, const MessageSink& print) {
    // Starting the stream gets the full wait to itself. The deadline is taken only afterwards, so
    // a slow start does not shorten the time left for the answer.
    if (arguments.windowID)
        ShortcutCommands::startStream(client, *arguments.windowID, wait, print);
    const auto deadline = PhoneClient::Clock::now() + wait;
    if (arguments.command) {
        const ControlMessage sent{ControlMessage::WindowCommand{*arguments.command}};
        print(sent);
        client.send(sent);
        // Other messages are printed and passed over. The result's arrival alone gives 0; what it
        // says is printed but does not change the exit code.
        while (const std::optional<ControlMessage> message = client.receive(deadline)) {
            print(*message);
            if (message->kind() == ControlMessage::Kind::windowCommandResult)
                return 0;
        }
        return 1;
    }
    WindowFitRequest request = *arguments.fit;
    // Only a request that carries an area is settled; one without is sent at once.
    if (const FitArea* area = request.area())
        request = WindowFitRequest::fit(settled(*area));
    const ControlMessage sent{ControlMessage::FitWindow{request}};
    print(sent);
    client.send(sent);
    // No message ends a fit early: states are printed until the deadline, and the return value is
    // 0 whatever they say.
    while (const std::optional<ControlMessage> message = client.receive(deadline))
        print(*message);
    return 0;
}

} // namespace skarvo
