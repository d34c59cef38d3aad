// ConnectionView.hpp
//
// What the panel shows about the connected phone: its name, the sound it is sent, and either the
// moment between unpairing and disconnecting, the streamed window with its numbers, or the hint
// that no window is chosen yet.
#pragma once

#include "HostKit/Core/HostState.hpp"
#include "StreamCore/Audio/ListenState.hpp"

#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

namespace skarvo {

// The line about the sound sent to the phone.
QString listeningSummary(const ListenState& state);

struct StatRow {
    QString label;
    QString value;

    bool operator==(const StatRow&) const = default;
};

struct ConnectionView {
    enum class Body { unpairedDisconnecting, stream, noWindow };

    QString deviceName;                   // verbatim
    std::optional<QString> listeningLine; // only while sound goes to a phone that is still paired
    Body body = Body::noWindow;
    QString bodyText;                     // the spinner line or the no-window hint
    // For a stream: the window's title and app, verbatim, then the rows below "Window".
    QString windowTitle;
    QString appName;
    std::vector<StatRow> rows;
    std::optional<QString> offScreenNote;

    bool operator==(const ConnectionView&) const = default;
};

// Nothing while no phone is connected (or there is no engine state).
std::optional<ConnectionView> connectionView(const std::optional<HostState>& host, const QLocale& locale);

} // namespace skarvo
