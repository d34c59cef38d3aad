// SessionNote.hpp
//
// What the user is told when the desktop session is a Wayland one: the host reaches the X server
// that Xwayland provides there, so it sees, captures and types into only the programs that run
// through it. The host keeps running for those; the note says so once at start and stays in the
// panel's problem line.
#pragma once

#include <QString>

#include <optional>

namespace skarvo {

struct SessionNote {
    QString brief;   // a few words, for the icon's tooltip
    QString message; // the panel's problem line
    QString logLine; // the one line written at start, with the variables that told

    bool operator==(const SessionNote&) const = default;
};

// From the session's XDG_SESSION_TYPE and WAYLAND_DISPLAY; none for an X11 session.
std::optional<SessionNote> sessionNote(const QString& sessionType, const QString& waylandDisplay);

} // namespace skarvo
