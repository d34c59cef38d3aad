// HeaderView.hpp
//
// The panel's first lines: a dot and a title for the server's state, an explanation when it needs
// one, the one button that starts, stops or restarts it, and the error's own words on failure.
// Also the last problem worth a note.
#pragma once

#include "HostKit/Core/HostState.hpp"
#include "Skarvo/App/Views/Tone.hpp"
#include "Skarvo/Model/HostProblem.hpp"
#include "Skarvo/Model/ServerStatus.hpp"

#include <QString>

#include <optional>

namespace skarvo {

enum class HeaderAction { startServer, stop };

struct HeaderView {
    Tone dot = Tone::secondary;
    QString title;
    std::optional<QString> subtitle;
    QString buttonTitle;
    HeaderAction action = HeaderAction::startServer;
    std::optional<QString> detail; // verbatim

    bool operator==(const HeaderView&) const = default;
};

HeaderView headerView(const ServerStatus& status, const std::optional<HostState>& host);

struct ProblemView {
    QString message;
    std::optional<QString> detail; // verbatim

    bool operator==(const ProblemView&) const = default;
};

ProblemView problemView(const HostProblem& problem);

} // namespace skarvo
