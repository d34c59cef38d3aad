// AppShell.cpp

#include "Skarvo/App/Shell/AppShell.hpp"

#include "HostKit/Platform/HostLog.hpp"
#include "Skarvo/App/Shell/SingleInstance.hpp"
#include "Skarvo/App/Shell/TerminationSignals.hpp"
#include "Skarvo/App/Shell/TraySelectionWatch.hpp"
#include "Skarvo/App/Text/LinuxWording.hpp"
#include "Skarvo/App/Views/HeaderView.hpp"
#include "Skarvo/App/Views/SettingsViews.hpp"
#include "Skarvo/App/Widgets/SymbolIcons.hpp"
#include "Skarvo/Linux/SystemModelParts.hpp"
#include "Skarvo/Model/AppValues.hpp"
#include "Skarvo/Model/NullUpdateDriver.hpp"

#include <QApplication>
#include <QEvent>
#include <QStyle>
#include <QTimer>

#include <cstdio>
#include <exception>

// The icons are compiled into the static UI library. Nothing else refers to that object, so the
// linker leaves it out of the program unless it is named: without this the tray shows an empty
// square while idle or streaming. The macro declares a global function, so it stays outside the
// namespace.
static void loadBundledIcons() { Q_INIT_RESOURCE(SkarvoApp); }

namespace skarvo {

namespace {

constexpr const char* kLogCategory = "app";

// A click on the icon that closed the open popup arrives at the icon right after; it must not
// open the panel again.
constexpr qint64 kReopenGuardMillis = 300;

class PanelHideWatcher final : public QObject {
public:
    PanelHideWatcher(QObject* parent, QElapsedTimer& sinceHidden) : QObject(parent), sinceHidden_(sinceHidden) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) {
            sinceHidden_.restart();
        }
        return false;
    }

private:
    QElapsedTimer& sinceHidden_;
};

} // namespace

AppShell::AppShell() : AppShell(PartsMaker(systemHostModelParts)) {}

AppShell::AppShell(const PartsMaker& makeParts)
    : scheduler_(makeContinuousScheduler([](Scheduler::Work work) {
          QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
      })),
      model_(std::make_unique<HostModel>(makeParts(scheduler_))),
      updater_(std::make_unique<AppUpdater>(std::make_unique<NullUpdateDriver>())), onboarding_(*model_),
      pairing_(*model_),
      sessionNote_(sessionNote(qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("WAYLAND_DISPLAY"))) {
    loadBundledIcons();
    useDesktopIconTheme();
    model_->addObserver([this](HostModel::Property) { scheduleRender(); });
    updater_->addObserver([this](AppUpdater::Property) { scheduleRender(); });

    hasTray_ = QSystemTrayIcon::isSystemTrayAvailable();
    PanelActions actions{
        [this] { onboarding_.show(); },
        [this] { pairing_.show(); },
        [] { QCoreApplication::quit(); },
    };
    panel_ = std::make_unique<PanelWindow>(*model_, *updater_, std::move(actions),
                                           hasTray_ ? PanelPresentation::popup : PanelPresentation::window);
    panel_->installEventFilter(new PanelHideWatcher(this, sincePanelHidden_));
    if (sessionNote_) {
        panel_->setSessionNote(sessionNote_->message);
    }
    // Without a tray the window is all the user sees of the host: closing it ends the host, as a
    // window's close button ends a program, so nothing serves windows with nothing on screen.
    connect(panel_.get(), &PanelWindow::closedAsWindow, this, [this] {
        if (!hasTray_) {
            HostLog::write(LogLevel::info, kLogCategory, "the panel window was closed and there is no tray; quitting");
            QCoreApplication::quit();
        }
    });
    // The icon is made whether or not a tray runs: shown, it goes into a tray that starts later
    // (as one does when the program opens at login before the desktop's panel).
    tray_ = std::make_unique<QSystemTrayIcon>(statusIcon());
    tray_->setToolTip(toolTip());
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) {
            togglePanel();
        }
    });
    tray_->show();
    if (!hasTray_) {
        HostLog::write(LogLevel::info, kLogCategory,
                       "no system tray on this display (no tray host runs); showing the panel as a window");
    }
    auto* watch = new TraySelectionWatch(this);
    connect(watch, &TraySelectionWatch::trayChanged, this, &AppShell::trayChanged);

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            model_->appDidBecomeActive();
        }
    });
    // Every way out (the Quit button, Ctrl+Q, SIGTERM, SIGINT) passes here, so temporary mutes
    // and fitted windows are put back before the process ends.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (!stopped_) {
            stopped_ = true;
            model_->stop();
        }
    });
}

AppShell::~AppShell() {
    if (!stopped_) {
        stopped_ = true;
        model_->stop();
    }
}

void AppShell::launch() {
    if (sessionNote_) {
        HostLog::write(LogLevel::info, kLogCategory, sessionNote_->logLine.toStdString());
    }
    updater_->start();
    model_->start();
    if (model_->grantedPermissions().size() < 2) {
        onboarding_.show();
    }
    if (!hasTray_) {
        panel_->showAt(QRect());
    }
    render();
}

void AppShell::trayChanged(bool hasTray) {
    if (hasTray == hasTray_) {
        return;
    }
    hasTray_ = hasTray;
    if (hasTray) {
        HostLog::write(LogLevel::info, kLogCategory, "a system tray appeared; the icon is in it");
        // The platform embeds a shown icon in a new tray itself once its own connection hears of
        // it; shown again after that, the icon asks the tray whichever heard first.
        QTimer::singleShot(0, this, [this] {
            tray_->hide();
            tray_->show();
        });
        panel_->setPresentation(PanelPresentation::popup);
        return;
    }
    HostLog::write(LogLevel::info, kLogCategory, "the system tray went away; showing the panel as a window");
    panel_->setPresentation(PanelPresentation::window);
    if (!panel_->isVisible()) {
        panel_->showAt(QRect());
    }
}

void AppShell::scheduleRender() {
    if (renderScheduled_) {
        return;
    }
    renderScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        renderScheduled_ = false;
        render();
    });
}

void AppShell::render() {
    tray_->setIcon(statusIcon());
    tray_->setToolTip(toolTip());
    if (panel_->isVisible()) {
        panel_->render();
    }
    pairing_.render();
    onboarding_.render();
}

void AppShell::showPanel() {
    if (panel_->isVisible()) {
        panel_->raise();
        panel_->activateWindow();
        return;
    }
    panel_->showAt(hasTray_ ? tray_->geometry() : QRect());
}

void AppShell::togglePanel() {
    if (panel_->isVisible()) {
        panel_->hide();
        return;
    }
    if (sincePanelHidden_.isValid() && sincePanelHidden_.elapsed() < kReopenGuardMillis) {
        return;
    }
    panel_->showAt(hasTray_ ? tray_->geometry() : QRect());
}

namespace {

QIcon bundledIcon(const QString& name) {
    QIcon icon(QStringLiteral(":/icons/%1-22.png").arg(name));
    icon.addFile(QStringLiteral(":/icons/%1.png").arg(name));
    return icon;
}

} // namespace

QIcon AppShell::statusIcon() const {
    const ServerStatus& status = model_->status();
    switch (status.kind()) {
    case ServerStatus::Kind::failed:
        return bundledIcon(QStringLiteral("MenuBarProblem"));
    case ServerStatus::Kind::stopped:
    case ServerStatus::Kind::waitingForPermissions:
        return bundledIcon(QStringLiteral("MenuBarOff"));
    case ServerStatus::Kind::listening:
        if (model_->host() && model_->host()->stream) {
            return bundledIcon(QStringLiteral("MenuBarStreaming"));
        }
        break;
    case ServerStatus::Kind::starting:
        break;
    }
    const bool marked = model_->problem() || sessionNote_ || hiddenNote(model_->networkVisibility());
    return bundledIcon(marked ? QStringLiteral("MenuBarProblem") : QStringLiteral("MenuBarIdle"));
}

QString AppShell::toolTip() const {
    // One line: the name and the state as the panel's title says it, with a problem's first words.
    const HeaderView header = headerView(model_->status(), model_->host());
    QString line = QStringLiteral("%1: %2").arg(QString::fromStdString(appDisplayName()), header.title);
    if (const std::optional<QString> hidden = hiddenNote(model_->networkVisibility())) {
        line += QStringLiteral(" · ") + *hidden;
    }
    if (sessionNote_) {
        line += QStringLiteral(" · ") + sessionNote_->brief;
    } else if (model_->problem()) {
        line += QStringLiteral(" · ") + problemView(*model_->problem()).message;
    }
    // A tooltip is one line; a long problem keeps its first words.
    constexpr qsizetype kLongest = 100;
    if (line.size() > kLongest) {
        line = line.left(kLongest - 1) + QStringLiteral("…");
    }
    return line;
}

int runApplication(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QString::fromStdString(appIdentifier()));
    QApplication::setApplicationDisplayName(QString::fromStdString(appDisplayName()));
    QApplication::setApplicationVersion(QString::fromStdString(appVersion()));
    // The installed desktop entry's name, so the desktop matches the windows to its menu entry.
    QGuiApplication::setDesktopFileName(QString::fromStdString(appIdentifier()));
    LinuxWording wording;
    QApplication::installTranslator(&wording);

    // Before anything is built: a second copy starts no listener, advertises nothing and writes
    // no file.
    const std::unique_ptr<SingleInstance> instance = SingleInstance::claim();
    if (instance->role() == SingleInstance::Role::undecided) {
        std::fprintf(stderr, "skarvo: another copy may be running (%s); not starting\n", instance->problem().c_str());
        return 1;
    }
    if (instance->role() == SingleInstance::Role::second) {
        const bool asked = instance->askFirstToShowPanel();
        std::fprintf(stdout, "%s\n",
                     asked ? "skarvo: already running in this session; its panel is shown"
                           : "skarvo: already running in this session, but it did not answer; not starting another copy");
        return 0;
    }

    TerminationSignals signals_;
    QObject::connect(&signals_, &TerminationSignals::terminationRequested, &application, [](int signalNumber) {
        HostLog::write(LogLevel::info, kLogCategory, "signal " + std::to_string(signalNumber) + " received; quitting");
        QCoreApplication::quit();
    });

    std::unique_ptr<AppShell> shell;
    try {
        shell = std::make_unique<AppShell>();
    } catch (const std::exception& error) {
        HostLog::write(LogLevel::error, kLogCategory, std::string("cannot start: ") + error.what());
        return 1;
    }
    QObject::connect(instance.get(), &SingleInstance::showPanelRequested, shell.get(), [&shell] {
        HostLog::write(LogLevel::info, kLogCategory, "another start of the program asked for the panel; showing it");
        shell->showPanel();
    });
    shell->launch();
    const int status = QApplication::exec();
    shell.reset();
    return status;
}

} // namespace skarvo
