// SessionNote.cpp

#include "Skarvo/App/Views/SessionNote.hpp"

#include "Skarvo/App/Text/AppText.hpp"

#include <QStringList>

namespace skarvo {

std::optional<SessionNote> sessionNote(const QString& sessionType, const QString& waylandDisplay) {
    // Either tells: a session manager sets the type, the compositor the display (a nested or
    // hand-started compositor may set only the latter). "x11" with a Wayland display is a
    // compositor running inside an X session, whose programs this X server still serves.
    const QString type = sessionType.trimmed().toLower();
    const bool wayland = type == QStringLiteral("wayland") || (type != QStringLiteral("x11") && !waylandDisplay.isEmpty());
    if (!wayland) {
        return std::nullopt;
    }
    QStringList told;
    if (!sessionType.isEmpty()) {
        told.append(QStringLiteral("XDG_SESSION_TYPE=") + sessionType);
    }
    if (!waylandDisplay.isEmpty()) {
        told.append(QStringLiteral("WAYLAND_DISPLAY=") + waylandDisplay);
    }
    return SessionNote{
        appText("Wayland session: only X11 programs"),
        appText("This desktop runs a Wayland session. Your phone sees and controls only the programs that run through "
                "X11 (Xwayland); the others don't appear. To share every window, log in to an X11 (Xorg) session."),
        QStringLiteral("this is a Wayland session (%1): only programs that run through Xwayland can be listed, "
                       "streamed or typed into; log in to an X11 session to reach the others")
            .arg(told.join(QStringLiteral(", "))),
    };
}

} // namespace skarvo
