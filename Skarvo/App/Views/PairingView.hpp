// PairingView.hpp
//
// The pairing window's content by phase: the code with its countdown while waiting, then the
// outcome. The waiting content carries the invitation URL for the QR code only; it is a secret
// and is never written anywhere.
#pragma once

#include "Skarvo/App/Views/Countdown.hpp"
#include "Skarvo/App/Views/Tone.hpp"
#include "Skarvo/Model/PairingPhase.hpp"
#include "StreamCore/Common/Date.hpp"

#include <QString>

#include <chrono>
#include <optional>
#include <string>

namespace skarvo {

struct PairingView {
    enum class Kind { empty, waiting, outcome };
    Kind kind = Kind::empty;

    // Waiting.
    QString heading;
    QString instruction;
    std::string url;
    QString qrUnavailable; // shown in the code's place when no code can be made of the URL
    QString codeLabel;
    Countdown countdown;
    QString remainingText; // "2:00 left"
    QString cancelButton;

    // Outcome.
    QString symbol;
    Tone symbolTone = Tone::green;
    QString title;
    QString message;
    bool closesOnItsOwn = false; // paired: no buttons, the window closes after kPairedAutoClose
    std::optional<QString> closeButton;
    std::optional<QString> newCodeButton;

    bool operator==(const PairingView&) const = default;
};

// How long the paired outcome stays on screen.
inline constexpr std::chrono::milliseconds kPairedAutoClose{2500};

PairingView pairingView(const std::optional<PairingPhase>& phase, Date now);

} // namespace skarvo
