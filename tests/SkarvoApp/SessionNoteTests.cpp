// SessionNoteTests.cpp

#include "Skarvo/App/Views/SessionNote.hpp"

#include <gtest/gtest.h>

namespace skarvo {
namespace {

TEST(SessionNote, AWaylandSessionIsToldByEitherVariableAndAnX11SessionSaysNothing) {
    struct Case {
        const char* sessionType;
        const char* waylandDisplay;
        bool wayland;
    };
    const Case cases[] = {
        {"wayland", "wayland-0", true},
        {"wayland", "", true},       // a session manager's word, before the compositor is up
        {"Wayland", "", true},
        {"", "wayland-1", true},     // a compositor started by hand
        {"tty", "wayland-0", true},
        {"x11", "", false},
        {"x11", "wayland-0", false}, // a nested compositor inside an X session
        {"", "", false},
        {"tty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sessionType) + " / " + c.waylandDisplay);
        const std::optional<SessionNote> note =
            sessionNote(QString::fromUtf8(c.sessionType), QString::fromUtf8(c.waylandDisplay));
        ASSERT_EQ(note.has_value(), c.wayland);
        if (!note) {
            continue;
        }
        // In words a user understands: what happens and what to do, not an environment variable.
        EXPECT_TRUE(note->message.contains("Wayland")) << note->message.toStdString();
        EXPECT_TRUE(note->message.contains("X11 (Xorg) session")) << note->message.toStdString();
        EXPECT_FALSE(note->message.contains("XDG_")) << note->message.toStdString();
        EXPECT_FALSE(note->brief.isEmpty());
        // The log line names what told, for whoever reads the journal.
        EXPECT_FALSE(note->logLine.contains('\n'));
        if (*c.waylandDisplay != '\0') {
            EXPECT_TRUE(note->logLine.contains(QStringLiteral("WAYLAND_DISPLAY=") + c.waylandDisplay))
                << note->logLine.toStdString();
        }
        if (*c.sessionType != '\0') {
            EXPECT_TRUE(note->logLine.contains(QStringLiteral("XDG_SESSION_TYPE=") + c.sessionType))
                << note->logLine.toStdString();
        }
    }
}

} // namespace
} // namespace skarvo
