// PairingView.cpp

#include "Skarvo/App/Views/PairingView.hpp"

#include "Skarvo/App/Text/AppText.hpp"

namespace skarvo {

namespace {

// Maps the phase of a pairing attempt to the content of the pairing window. pairingView switches
// on the phase: waiting yields the code with its countdown, while the other phases yield an
// outcome with a symbol, title and message. failureMessage words the cause of a failure, and
// addButtons gives the unsuccessful outcomes their two buttons. The current time is an argument,
// so the countdown advances only when the view is built again with a later one.
QString failureMessage(PairingFailure::Kind kind) {
    switch (kind) {
    case PairingFailure::Kind::windowClosed:
        return appText("This code was already tried, and each code works once. Try again with a new code.");
    case PairingFailure::Kind::expired:
        return appText("The code ran out of time while pairing. Try again with a new code.");
    case PairingFailure::Kind::wrongProof:
        return appText("That isn't this computer's current code, maybe an older one. Try again with a new code.");
    case PairingFailure::Kind::storageFailed:
        return appText("The code was right, but the device couldn't be saved to the keychain. Try again.");
    case PairingFailure::Kind::deviceIDTaken:
        return appText("This device is already paired with a different key. Unpair the old one in the list, then try "
                       "again.");
    }
    return {};
}

void addButtons(PairingView& view) {
    view.closeButton = appText("Close");
    view.newCodeButton = appText("New Code");
}

} // namespace

PairingView pairingView(const std::optional<PairingPhase>& phase, Date now) {
    PairingView view;
    // Without a phase the view goes back with its default values.
    if (!phase) {
        return view;
    }
    switch (phase->kind()) {
    case PairingPhase::Kind::waiting: {
        const PairingWindowInfo& info = phase->as<PairingPhase::Waiting>()->info;
        view.kind = PairingView::Kind::waiting;
        view.heading = appText("Pair your iPhone or iPad");
        view.instruction = appText("Open the app on your device and scan this code with the camera.");
        view.url = info.url;
        // Filled in for every waiting view, since nothing here draws the QR code or knows whether
        // that works.
        view.qrUnavailable = appText("Couldn't make the QR code. Close this window and try again.");
        view.codeLabel = appText("One-time code");
        // Both times count from the same reference date, so their difference is the seconds left.
        // With expiry at 1000 and now at 954.5, 45.5 is rounded up to 46, the text is "0:46" and
        // the tint is still accent.
        view.countdown = countdownText(info.expiresAt.secondsSinceReferenceDate - now.secondsSinceReferenceDate);
        // Must follow the countdown, whose text it reuses, so that the two cannot disagree.
        view.remainingText = appText("%1 left").arg(view.countdown.text);
        view.cancelButton = appText("Cancel");
        return view;
    }
    case PairingPhase::Kind::paired:
        view.kind = PairingView::Kind::outcome;
        view.symbol = QStringLiteral("checkmark.circle.fill");
        view.symbolTone = Tone::green;
        view.title = appText("%1 is paired").arg(QString::fromStdString(phase->as<PairingPhase::Paired>()->device.name));
        view.message = appText("From now on it connects without a code. This window closes on its own.");
        // Success gets no buttons from addButtons; this flag tells the window to close instead.
        view.closesOnItsOwn = true;
        return view;
    case PairingPhase::Kind::failed:
        view.kind = PairingView::Kind::outcome;
        view.symbol = QStringLiteral("xmark.octagon.fill");
        view.symbolTone = Tone::red;
        view.title = appText("Pairing didn't work");
        view.message = failureMessage(phase->as<PairingPhase::Failed>()->failure.kind());
        addButtons(view);
        return view;
    case PairingPhase::Kind::expired:
        view.kind = PairingView::Kind::outcome;
        view.symbol = QStringLiteral("clock.badge.xmark");
        view.symbolTone = Tone::orange;
        view.title = appText("The code expired");
        // The 2 minutes are fixed wording and not computed from PairingWindow::kLifetime, so a
        // change to that lifetime needs this text changed too.
        view.message = appText("Nobody scanned it within 2 minutes. Try again with a new code.");
        addButtons(view);
        return view;
    }
    return view;
}

} // namespace skarvo
