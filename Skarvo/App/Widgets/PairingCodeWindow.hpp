// PairingCodeWindow.hpp
//
// The "Pair Device" window: the one-time code as a QR code with its countdown while the phase is
// waiting, then the outcome; it closes itself 2.5 s after a phone paired. The holder builds the
// window on demand and drops it when it closes, which also closes the server's pairing window.
//
// X11 cannot keep other clients from reading a window's pixels, so the code is visible to any
// local X client while this window is open; it lives only as long as the phase is waiting.
#pragma once

#include "Skarvo/App/Views/PairingView.hpp"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace skarvo {

class HostModel;

class PairingCodeWindow final : public QWidget {
    Q_OBJECT
public:
    explicit PairingCodeWindow(HostModel& model);
    ~PairingCodeWindow() override;

    // Draws the content for the model's phase; call whenever the phase may have changed.
    void render();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build(const PairingView& view);
    void fitHeight();

    HostModel& model_;
    QVBoxLayout* content_ = nullptr;
    QTimer countdownTimer_;
    QTimer autoClose_;
    std::optional<PairingPhase> shownPhase_;
    bool built_ = false;
    bool closedModel_ = false;
    // The parts of the waiting content the countdown redraws.
    QProgressBar* bar_ = nullptr;
    QLabel* remaining_ = nullptr;
};

// Holds the pairing window between requests: each show() opens a new code and brings the window
// forward; the window is built when none is open.
class PairingWindowController {
public:
    explicit PairingWindowController(HostModel& model) : model_(model) {}
    // The window refers to the model, so it goes before the model does.
    ~PairingWindowController() { delete window_.data(); }
    PairingWindowController(const PairingWindowController&) = delete;
    PairingWindowController& operator=(const PairingWindowController&) = delete;

    void show();
    void render();
    PairingCodeWindow* window() const { return window_.data(); }

private:
    HostModel& model_;
    QPointer<PairingCodeWindow> window_;
};

} // namespace skarvo
