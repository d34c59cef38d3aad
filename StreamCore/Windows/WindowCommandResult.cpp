// WindowCommandResult.cpp
#include "StreamCore/Windows/WindowCommandResult.hpp"

namespace skarvo {

// Decides from outcome and command together whether a result ends the stream, and carries both
// through JSON as separate fields.
bool WindowCommandResult::endsStream() const {
    switch (outcome) {
    case WindowCommandOutcome::windowGone: return true;
    // A done close gives true, a done toggleFullScreen false.
    case WindowCommandOutcome::done: return command != WindowCommand::toggleFullScreen;
    case WindowCommandOutcome::tabClosed:
    case WindowCommandOutcome::stillOpen:
    case WindowCommandOutcome::unsupported:
    case WindowCommandOutcome::notPermitted:
    case WindowCommandOutcome::notVisible:
    case WindowCommandOutcome::notStreaming:
    case WindowCommandOutcome::busy: return false;
    }
    // Reached only by a value outside the enum; without a default case, compilers can warn about
    // an unhandled new outcome.
    return false;
}

void toJson(JsonOut& out, const WindowCommandResult& result) {
    out.encode("command", result.command);
    out.encode("outcome", result.outcome);
}

void fromJson(const JsonIn& in, WindowCommandResult& result) {
    result.command = in.decode<WindowCommand>("command");
    result.outcome = in.decode<WindowCommandOutcome>("outcome");
}

} // namespace skarvo
