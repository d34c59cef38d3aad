// WindowCommandResult.hpp
//
// The Host's answer to a window command: the command it ran and how it ended.
#pragma once

#include "StreamCore/Windows/WindowCommand.hpp"
#include "StreamCore/Windows/WindowCommandOutcome.hpp"

namespace skarvo {

struct WindowCommandResult {
    WindowCommand command = WindowCommand::close;
    WindowCommandOutcome outcome = WindowCommandOutcome::done;

    // The streamed window has left the stream: it is gone, or a command other than a
    // full-screen toggle took effect. The Host stops its own stream by the same rule.
    bool endsStream() const;

    bool operator==(const WindowCommandResult&) const = default;
};

void toJson(JsonOut& out, const WindowCommandResult& result);
void fromJson(const JsonIn& in, WindowCommandResult& result);

} // namespace skarvo
