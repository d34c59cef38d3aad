// AppShell.hpp
//
// The application around the model: it owns the HostModel and the AppUpdater, the tray icon, the
// panel and the two window holders, and turns launch, activation and termination into calls on
// the model. Everything here runs on the GUI thread; the model's posted and delayed work arrives
// there as queued calls.
#pragma once

#include "Skarvo/App/Views/SessionNote.hpp"
#include "Skarvo/App/Widgets/OnboardingWindow.hpp"
#include "Skarvo/App/Widgets/PairingCodeWindow.hpp"
#include "Skarvo/App/Widgets/PanelWindow.hpp"
#include "Skarvo/Model/AppUpdater.hpp"
#include "Skarvo/Model/HostModel.hpp"
#include "Skarvo/Model/Scheduler.hpp"

#include <QElapsedTimer>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>

namespace skarvo {

class AppShell final : public QObject {
    Q_OBJECT
public:
    // The model's parts over the GUI thread's scheduler.
    using PartsMaker = std::function<HostModelParts(std::shared_ptr<Scheduler> scheduler)>;

    // Call after the QApplication exists. The model is built over the system's parts; a test
    // gives parts of its own (grants it sets) through `makeParts`. Throws what the parts throw.
    AppShell();
    explicit AppShell(const PartsMaker& makeParts);
    ~AppShell() override;

    // The launch sequence: the updater, the model, and the onboarding when a grant is missing.
    void launch();

    // Shows the panel where it opens from the icon (a later copy of the program asked for it);
    // a shown panel stays as it is.
    void showPanel();

    // What the end-to-end tests drive and inspect.
    HostModel& model() { return *model_; }
    PanelWindow& panel() { return *panel_; }
    PairingWindowController& pairing() { return pairing_; }
    OnboardingWindowController& onboarding() { return onboarding_; }
    // The icon, made whether or not a tray runs; null never.
    QSystemTrayIcon* trayIcon() { return tray_.get(); }
    bool hasTray() const { return hasTray_; }

private:
    // A tray started or ended.
    void trayChanged(bool hasTray);
    QString toolTip() const;
    void scheduleRender();
    void render();
    void togglePanel();
    QIcon statusIcon() const;

    std::shared_ptr<Scheduler> scheduler_;
    std::unique_ptr<HostModel> model_;
    std::unique_ptr<AppUpdater> updater_;
    OnboardingWindowController onboarding_;
    PairingWindowController pairing_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<PanelWindow> panel_;
    QElapsedTimer sincePanelHidden_;
    std::optional<SessionNote> sessionNote_;
    bool hasTray_ = false;
    bool renderScheduled_ = false;
    bool stopped_ = false;
};

// Runs the tray application until it quits; the process's exit status.
int runApplication(int argc, char** argv);

} // namespace skarvo
