// TrayAppEndToEndTests.cpp
//
// The tray application on the test display with its real engine: the icon docks in the tray
// host, a click opens the panel, a phone pairs through the QR code read back from a screenshot,
// and quitting (SIGTERM, Ctrl+Q) stops the engine so a connected phone sees the close and the
// speakers muted for a listening phone sound again. The states a user meets are reached the way
// they happen: grants that are missing, a data folder the pairing files cannot be written to, a
// phone that streams a window of another program, a code that runs out and an old code tried
// after it. The host's own windows are never offered to the phone. The screenshots are kept
// under the build folder for people to look at; the checks themselves read the widgets (texts,
// enabled buttons), not pixels.

#include "HostKit/Assembly/DesktopServices.hpp"
#include "HostKit/Server/FakeMainTimers.hpp"
#include "SecureLink/Stores/KeychainSecretStore.hpp"
#include "Skarvo/App/Shell/AppShell.hpp"
#include "Skarvo/App/Shell/TerminationSignals.hpp"
#include "Skarvo/App/Text/AppText.hpp"
#include "Skarvo/App/Text/LinuxWording.hpp"
// Qt's `emit` keyword is a macro that would rewrite the server's own emit().
#pragma push_macro("emit")
#undef emit
#include "Skarvo/Linux/AssembledEngine.hpp"
#pragma pop_macro("emit")
#include "Skarvo/Linux/SystemModelParts.hpp"
#include "Skarvo/Model/AppValues.hpp"
#include "Skarvo/Model/PermissionSource.hpp"
#include "StreamCore/Common/WallClock.hpp"
#include "Support/FakeNanosClock.hpp"
#include "TrayTestSupport.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <system_error>

namespace skarvo {
namespace {

using traytest::buildTree;
using traytest::waitUntil;

QString phoneProgram() { return buildTree() + QStringLiteral("/tools/skarvo-phone/skarvo-phone"); }
QString patternProgram() { return buildTree() + QStringLiteral("/tests/skarvo-test-pattern"); }
QString artefactFolder() { return buildTree() + QStringLiteral("/artefacts/tray-app"); }

void pump(int millis) {
    waitUntil([] { return false; }, millis);
}

// Runs the application until it quits; false when it had not after 10 s and was stopped.
bool runUntilQuit() {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    watchdog.start(10000);
    QApplication::exec();
    return !timedOut;
}

bool hasLabel(const QWidget& root, const QString& text) {
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&root) && label->text() == text) {
            return true;
        }
    }
    return false;
}

// The first shown one of `root`'s widgets that `matches`, once what is queued has run; null when
// none is shown within 3 s.
template <class Widget, class Matches>
Widget* firstShown(const QWidget& root, const QString& name, const Matches& matches) {
    Widget* found = nullptr;
    waitUntil([&] {
        // A widget added to a shown window is shown by a queued call.
        QCoreApplication::processEvents();
        for (Widget* widget : root.findChildren<Widget*>(name)) {
            if (widget->isVisibleTo(&root) && matches(*widget)) {
                found = widget;
                return true;
            }
        }
        return false;
    }, 3000);
    return found;
}

// The shown one of the widgets named `name`: a section built again keeps its old widgets,
// hidden, until the event loop deletes them.
template <class Widget> Widget* shownChild(const QWidget& root, const QString& name) {
    return firstShown<Widget>(root, name, [](const Widget&) { return true; });
}

// The shown push button with the text `text`.
QPushButton* shownButton(const QWidget& root, const QString& text) {
    return firstShown<QPushButton>(root, QString(), [&](const QPushButton& button) { return button.text() == text; });
}

// The application's engine with the pairing window's time in the test's hands: the server's
// timers and the pairing window's clock move only when advance() moves them (on the engine's
// own thread), and the engine's wall clock runs `behind` the desktop's, so the deadline of a new
// code is that much nearer on the screen.
class EngineTime {
public:
    explicit EngineTime(std::chrono::seconds behind) : behind_(behind) {}

    // What the parts maker makes holds no reference to this object.
    AppShell::PartsMaker partsMaker() const {
        return [behind = behind_, timers = timers_, trustClock = trustClock_,
                made = made_](std::shared_ptr<Scheduler> scheduler) {
            HostModelParts parts = systemHostModelParts(std::move(scheduler));
            parts.makeEngine = [behind, timers, trustClock, made](HostConfiguration configuration) -> std::shared_ptr<Engine> {
                EngineBackends backends;
                backends.services = x11SessionServices();
                backends.platform.makeTimer = timers->factory();
                backends.platform.trustClock = trustClock;
                backends.platform.wallClock = [behind] {
                    return systemWallClock().adding(-static_cast<double>(behind.count()));
                };
                auto engine = std::make_shared<AssembledEngine>(
                    std::move(configuration), std::make_shared<KeychainSecretStore>(pairingKeychainService()),
                    std::move(backends));
                *made = engine;
                return engine;
            };
            return parts;
        };
    }

    // Moves the engine's time on by `by`; false without an engine.
    bool advance(std::chrono::nanoseconds by) {
        const std::shared_ptr<AssembledEngine> engine = made_->lock();
        if (!engine) {
            return false;
        }
        engine->runOnEngine([&] {
            trustClock_->advance(by);
            timers_->advance(by);
        });
        return true;
    }

private:
    std::chrono::seconds behind_;
    std::shared_ptr<test::FakeMainTimers> timers_ = std::make_shared<test::FakeMainTimers>();
    std::shared_ptr<FakeNanosClock> trustClock_ =
        std::make_shared<FakeNanosClock>(UptimeClock::time_point{std::chrono::seconds(1)});
    std::shared_ptr<std::weak_ptr<AssembledEngine>> made_ = std::make_shared<std::weak_ptr<AssembledEngine>>();
};

// Grants the test sets, read by the model's once-a-second poll on the GUI thread.
class TrayTestGrants final : public PermissionSource {
public:
    Permissions granted() override { return granted_; }
    void request(Permission) override {}
    void openSettings(Permission) override {}
    void observeSettingsActivations(ActivationHandler) override {}
    void grant(Permissions granted) { granted_ = std::move(granted); }

private:
    Permissions granted_;
};

// What one run of a command-line program ended with.
struct TrayProgramRun {
    int exitCode = -1;
    bool ended = false;
    QString output; // standard output
    QString errors; // standard error, for the failure messages
};

// The sound server of the test desktop, through its own command-line client.
constexpr const char* kTraySink = "skarvo_sink";

std::optional<QString> pactl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

std::optional<bool> traySinkMuted() {
    const auto text = pactl({QStringLiteral("get-sink-mute"), QLatin1String(kTraySink)});
    if (!text) {
        return std::nullopt;
    }
    return text->contains(QStringLiteral("yes"));
}

// The ids of the windows in the phone's printed window list (one JSON message a line).
std::optional<std::set<std::uint32_t>> listedWindowIDs(const QString& output) {
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QJsonObject message = QJsonDocument::fromJson(line.toUtf8()).object();
        if (!message.contains(QStringLiteral("windowList"))) {
            continue;
        }
        std::set<std::uint32_t> ids;
        const QJsonObject payload = message.value(QStringLiteral("windowList")).toObject();
        for (const QJsonValue& window : payload.value(QStringLiteral("_0")).toArray()) {
            ids.insert(static_cast<std::uint32_t>(window.toObject().value(QStringLiteral("id")).toDouble()));
        }
        return ids;
    }
    return std::nullopt;
}

enum class TrayQuitWay { ctrlQ, sigterm };

class TrayAppEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display";
        }
        ASSERT_TRUE(home_.isValid());
        qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", home_.filePath("data").toUtf8());
        qputenv("QT_QPA_PLATFORM", "xcb");
        application_ = std::make_unique<QApplication>(argc_, argv_);
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::installTranslator(&wording_);
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            GTEST_SKIP() << "needs a tray host on the display";
        }
        QDir().mkpath(artefactFolder());
    }

    // Launches the application over the model's parts `makeParts` gives; waits for the icon to
    // dock.
    void launch(const AppShell::PartsMaker& makeParts = systemHostModelParts) {
        shell_ = std::make_unique<AppShell>(makeParts);
        shell_->launch();
        ASSERT_TRUE(waitUntil([&] { return !shell_->trayIcon()->geometry().isEmpty(); }, 5000)) << "the icon did not dock";
        EXPECT_FALSE(shell_->trayIcon()->icon().pixmap(QSize(22, 22)).isNull()) << "the tray icon draws nothing";
    }

    // Whether the tray shows the bundled picture `resource` (at the tray's 22 pixels).
    bool trayShows(const QString& resource) {
        const QImage shown = shell_->trayIcon()->icon().pixmap(QSize(22, 22)).toImage();
        const QImage wanted = QIcon(resource).pixmap(QSize(22, 22)).toImage();
        return !wanted.isNull() && shown == wanted;
    }

    void launchListening(const AppShell::PartsMaker& makeParts = systemHostModelParts) {
        ASSERT_NO_FATAL_FAILURE(launch(makeParts));
        ASSERT_TRUE(waitUntil([&] { return shell_->model().status().kind() == ServerStatus::Kind::listening; }, 15000));
    }

    void TearDown() override {
        shell_.reset();
        application_.reset();
    }

    void screenshot(const char* name) {
        pump(400);
        const QString path = artefactFolder() + QStringLiteral("/") + QLatin1String(name) + QStringLiteral(".png");
        EXPECT_EQ(QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}), 0);
        lastShot_ = path;
    }

    // Takes the screenshot `name` until the QR code on it reads back (the window may not be drawn
    // yet); what it reads, or nothing when it did not within 30 s.
    QString readQrCode(const char* name) {
        QString decoded;
        waitUntil([&] {
            screenshot(name);
            QProcess zbar;
            zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), lastShot_});
            if (!zbar.waitForFinished(20000)) {
                return false;
            }
            decoded = QString::fromUtf8(zbar.readAllStandardOutput().trimmed());
            return !decoded.isEmpty();
        }, 30000);
        return decoded;
    }

    // Clicks the docked icon through the X server, as a user would; answers whether the panel
    // opened. The tray host embeds the icon a moment after it reports its place.
    bool clickTrayIcon() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            pump(500);
            const QPoint centre = shell_->trayIcon()->geometry().center();
            QProcess xdotool;
            xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(centre.x()),
                                                      QString::number(centre.y()), QStringLiteral("click"),
                                                      QStringLiteral("1")});
            waitUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 5000);
            if (waitUntil([&] { return shell_->panel().isVisible(); }, 2000)) {
                return true;
            }
        }
        return false;
    }

    // Runs the phone to its end while the application keeps serving; its output.
    QString runPhone(const QStringList& arguments, int millis = 30000) {
        const TrayProgramRun run = runPhoneToItsEnd(arguments, millis);
        EXPECT_TRUE(run.ended && run.exitCode == 0) << (run.output + run.errors).toStdString().substr(0, 400);
        return run.output;
    }

    // The pairing window while it says the phone is paired, else null.
    PairingCodeWindow* pairedWindow() {
        PairingCodeWindow* window = shell_->pairing().window();
        return window && hasLabel(*window, phoneName_ + " is paired") ? window : nullptr;
    }

    // Pairs the phone from `url` and calls `whilePaired` with the pairing window as soon as it
    // says the phone is paired, before the events go on. The window closes on its own 2.5 s after
    // the pairing, which the phone's own ending can outlast on a busy machine; so the window is
    // watched while the phone still runs. Answers whether the window said so.
    bool pairWatchingTheWindow(const QString& url, const std::function<void(PairingCodeWindow&)>& whilePaired) {
        QProcess phone;
        phone.start(phoneProgram(), phoneArguments() + QStringList{QStringLiteral("pair"), url});
        const bool said = waitUntil([&] { return pairedWindow() != nullptr; }, 30000);
        if (said) {
            whilePaired(*pairedWindow());
        }
        EXPECT_TRUE(waitUntil([&] { return phone.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(phone.exitCode(), 0) << QString::fromUtf8(phone.readAllStandardError()).toStdString().substr(0, 400);
        return said;
    }

    // Runs the phone to its end, whatever it ends with; standard output and error apart, as
    // the messages it prints are one JSON text a line.
    TrayProgramRun runPhoneToItsEnd(const QStringList& arguments, int millis = 30000) {
        QProcess phone;
        phone.start(phoneProgram(), phoneArguments() + arguments);
        TrayProgramRun run;
        run.ended = waitUntil([&] { return phone.state() == QProcess::NotRunning; }, millis);
        if (!run.ended) {
            phone.kill();
            phone.waitForFinished(5000);
        }
        run.exitCode = phone.exitCode();
        run.output = QString::fromUtf8(phone.readAllStandardOutput());
        run.errors = QString::fromUtf8(phone.readAllStandardError());
        return run;
    }

    // The pairing window's push button with the text `text`.
    QPushButton* pairingButton(const char* text) {
        return shell_->pairing().window() ? shownButton(*shell_->pairing().window(), appText(text)) : nullptr;
    }

    bool pairingIs(PairingPhase::Kind kind) const {
        return shell_->model().pairing() && shell_->model().pairing()->kind() == kind;
    }

    // Quits the application the way `way` says while a phone listens with the host's speakers
    // muted: the engine stops, the phone sees its end, and the speakers sound again.
    void quitWhileAPhoneListensMuted(TrayQuitWay way) {
        ASSERT_TRUE(pactl({QStringLiteral("set-default-sink"), QLatin1String(kTraySink)}));
        ASSERT_TRUE(pactl({QStringLiteral("set-sink-mute"), QLatin1String(kTraySink), QStringLiteral("0")}));
        // Whatever fails on the way, the next suite finds the speakers sounding.
        const std::unique_ptr<void, void (*)(void*)> unmuteAtTheEnd(
            this, [](void*) { pactl({QStringLiteral("set-sink-mute"), QLatin1String(kTraySink), QStringLiteral("0")}); });
        ASSERT_NO_FATAL_FAILURE(launchListening());
        ASSERT_TRUE(clickTrayIcon());
        ASSERT_NO_FATAL_FAILURE(pairThroughTheQrCode());

        QProcess phone;
        phone.start(phoneProgram(), phoneArguments() + QStringList{QStringLiteral("listen"), QStringLiteral("--mute"),
                                                                   QStringLiteral("--seconds"), QStringLiteral("120")});
        ASSERT_TRUE(waitUntil([] { return traySinkMuted() == true; }, 20000)) << "the phone's listening muted nothing";
        ASSERT_TRUE(waitUntil([&] { return shell_->model().host() && shell_->model().host()->listening; }, 5000));

        TerminationSignals signals_;
        QObject::connect(&signals_, &TerminationSignals::terminationRequested, application_.get(),
                         [] { QCoreApplication::quit(); });
        switch (way) {
        case TrayQuitWay::ctrlQ:
            shell_->panel().hide();
            ASSERT_TRUE(clickTrayIcon());
            QTimer::singleShot(200, [] {
                QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
            });
            break;
        case TrayQuitWay::sigterm:
            QTimer::singleShot(100, [] { std::raise(SIGTERM); });
            break;
        }
        EXPECT_TRUE(runUntilQuit()) << "the application did not quit";
        EXPECT_EQ(shell_->model().status().kind(), ServerStatus::Kind::stopped);
        // The engine stops inside the quit: nothing is left to wait for.
        EXPECT_EQ(traySinkMuted(), false) << "the speakers stayed muted after the application quit";
        EXPECT_TRUE(waitUntil([&] { return phone.state() == QProcess::NotRunning; }, 20000))
            << "the listening phone did not see the host go";
    }

    QStringList phoneArguments() const {
        const auto port = shell_->model().host()->port.value_or(0);
        return {QStringLiteral("--store"), home_.filePath("phone"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                QStringLiteral("--port"), QString::number(port), QStringLiteral("--name"), phoneName_};
    }

    // Pairs the phone through the pairing window, the way a user does.
    void pairThroughTheQrCode() {
        auto* pair = shownChild<QPushButton>(shell_->panel(), QStringLiteral("pairButton"));
        ASSERT_NE(pair, nullptr);
        ASSERT_TRUE(pair->isEnabled());
        pair->click();
        ASSERT_TRUE(waitUntil([&] { return shell_->pairing().window() && shell_->pairing().window()->isVisible(); }, 5000));
        const auto* waiting = shell_->model().pairing() ? shell_->model().pairing()->as<PairingPhase::Waiting>() : nullptr;
        ASSERT_NE(waiting, nullptr);
        EXPECT_EQ(shell_->pairing().window()->windowTitle().toStdString(), "Pair Device");
        const std::string decoded = readQrCode("pairing-waiting").toStdString();
        // Compared without printing: the URL carries the pairing secret.
        EXPECT_TRUE(decoded == waiting->info.url) << "the QR code does not read back as the invitation";

        QElapsedTimer sincePaired;
        const auto observer = shell_->model().addObserver([&](HostModel::Property property) {
            if (property == HostModel::Property::pairing && shell_->model().pairing() &&
                shell_->model().pairing()->kind() == PairingPhase::Kind::paired && !sincePaired.isValid()) {
                sincePaired.start();
            }
        });
        // The picture is taken while the window shows the pairing: no event runs during it.
        ASSERT_TRUE(pairWatchingTheWindow(QString::fromStdString(decoded), [&](PairingCodeWindow&) {
            EXPECT_TRUE(shell_->model().pairing() && shell_->model().pairing()->kind() == PairingPhase::Kind::paired);
            EXPECT_EQ(QProcess::execute(QStringLiteral("import"),
                                        {QStringLiteral("-window"), QStringLiteral("root"),
                                         artefactFolder() + QStringLiteral("/pairing-paired.png")}),
                      0);
        }));
        ASSERT_TRUE(waitUntil([&] { return shell_->pairing().window() == nullptr; }, 5000));
        EXPECT_GE(sincePaired.elapsed(), 2400);
        shell_->model().removeObserver(observer);
        EXPECT_FALSE(shell_->model().pairing().has_value());
    }

    QTemporaryDir home_;
    int argc_ = 1;
    char name_[8] = "skarvo";
    char* argv_[1] = {name_};
    std::unique_ptr<QApplication> application_;
    LinuxWording wording_;
    std::unique_ptr<AppShell> shell_;
    QString lastShot_;
    QString phoneName_ = QStringLiteral("Test Phone");
};

// What of `window`'s shown labels lies outside it or is cut, a line each; empty when none.
std::string cutLabels(const QWidget& window) {
    std::string cut;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty()) {
            continue;
        }
        const QRect inWindow(label->mapTo(&window, QPoint(0, 0)), label->size());
        if (!window.rect().contains(inWindow)) {
            cut += label->text().toStdString() + " lies outside the window\n";
        }
        const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().width();
        const int has = label->wordWrap() ? label->height() : label->width();
        if (has < needed) {
            cut += label->text().toStdString() + " is cut: " + std::to_string(has) + " of " + std::to_string(needed) + "\n";
        }
    }
    return cut;
}

// Every shown label of `window` lies inside it: no row is cut off or pushed out by its neighbours,
// once the layout that new texts ask for has been done.
void expectEveryLabelInside(const QWidget& window) {
    const QPointer<QWidget> alive(const_cast<QWidget*>(&window));
    waitUntil([&] { return !alive || cutLabels(window).empty(); }, 3000);
    ASSERT_TRUE(alive) << "the window closed before its labels were laid out";
    EXPECT_EQ(cutLabels(window), "");
}

TEST_F(TrayAppEndToEnd, TheIconOpensThePanelAndAPhonePairsThroughTheQrCode) {
    ASSERT_NO_FATAL_FAILURE(launchListening());
    ASSERT_TRUE(clickTrayIcon()) << "a click on the icon opened no panel";
    EXPECT_EQ(shell_->panel().width(), 320);
    EXPECT_TRUE(hasLabel(shell_->panel(), "Waiting for a device"));
    EXPECT_TRUE(hasLabel(shell_->panel(), "No paired devices yet."));
    EXPECT_TRUE(trayShows(QStringLiteral(":/icons/MenuBarIdle-22.png")));
    screenshot("panel-listening");

    pairThroughTheQrCode();

    shell_->panel().showAt(shell_->trayIcon()->geometry());
    ASSERT_TRUE(waitUntil([&] { return hasLabel(shell_->panel(), "Test Phone"); }, 3000)) << "the device is not listed";
    auto* unpair = shownChild<QToolButton>(shell_->panel(), QStringLiteral("unpair"));
    ASSERT_NE(unpair, nullptr);
    unpair->click();
    ASSERT_TRUE(waitUntil([&] { return hasLabel(shell_->panel(), "Unpair Test Phone?"); }, 2000));
    screenshot("devices-unpair-confirmation");

    using Mode = ClipboardSettings::HostToPhone;
    const std::pair<ClipboardSettings, const char*> clipboardCases[] = {
        {{false, Mode::afterPhoneCopy}, "clipboard-off"},
        {{true, Mode::afterPhoneCopy}, "clipboard-after-phone-copy"},
        {{true, Mode::everyCopy}, "clipboard-every-copy"},
        {{true, Mode::onRequest}, "clipboard-on-request"},
    };
    for (const auto& [settings, shot] : clipboardCases) {
        shell_->model().setClipboard(settings);
        shell_->panel().render();
        auto* sharing = shownChild<QCheckBox>(shell_->panel(), QStringLiteral("clipboardSharing"));
        ASSERT_NE(sharing, nullptr);
        EXPECT_EQ(sharing->isChecked(), settings.isEnabled);
        screenshot(shot);
    }
    shell_->onboarding().show();
    ASSERT_TRUE(waitUntil([&] { return shell_->onboarding().window() && shell_->onboarding().window()->isVisible(); },
                          3000));
    EXPECT_TRUE(hasLabel(*shell_->onboarding().window(), "1. Window picture"));
    EXPECT_TRUE(hasLabel(*shell_->onboarding().window(), appText("Allowed")));
    auto* done = shownChild<QPushButton>(*shell_->onboarding().window(), QStringLiteral("onboardingDone"));
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text().toStdString(), "Done");
    screenshot("onboarding");
    done->click();
    EXPECT_TRUE(waitUntil([&] { return shell_->onboarding().window() == nullptr; }, 3000));

    shell_->model().stop();
    EXPECT_TRUE(waitUntil([&] {
        shell_->panel().render();
        return hasLabel(shell_->panel(), "Off");
    }, 3000));
    EXPECT_FALSE(shownChild<QPushButton>(shell_->panel(), QStringLiteral("pairButton"))->isEnabled());
    // The onboarding window took the focus, which closed the popup; the picture needs it open.
    shell_->panel().showAt(shell_->trayIcon()->geometry());
    ASSERT_TRUE(waitUntil([&] { return shell_->panel().isVisible(); }, 3000));
    screenshot("panel-off");
}

TEST_F(TrayAppEndToEnd, TheLongestNameAndStateLinesFitThePanelAndThePairingWindowKeepsItsPlace) {
    // 64 bytes of UTF-8, the longest name a phone keeps.
    phoneName_ = QStringLiteral("Телефон Ангелины Соколовой — 📱 Жё");
    ASSERT_EQ(phoneName_.toUtf8().size(), 64);
    ASSERT_NO_FATAL_FAILURE(launchListening());
    ASSERT_TRUE(clickTrayIcon());
    auto* pair = shownChild<QPushButton>(shell_->panel(), QStringLiteral("pairButton"));
    ASSERT_NE(pair, nullptr);
    pair->click();
    ASSERT_TRUE(waitUntil([&] { return shell_->pairing().window() && shell_->pairing().window()->isVisible(); }, 5000));
    // The window opens in the middle of the screen and stays there whatever its texts: its centre
    // may differ from the screen's only by the frame the window manager adds (its title bar).
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const auto centred = [&](const QRect& frame) {
        return std::abs(frame.center().x() - screen.center().x()) <= 4 &&
               std::abs(frame.center().y() - screen.center().y()) <= 24;
    };
    EXPECT_TRUE(waitUntil([&] { return centred(shell_->pairing().window()->geometry()); }, 5000))
        << "the pairing window did not open centred";
    const QRect waitingFrame = shell_->pairing().window()->geometry();
    const QString url = readQrCode("pairing-waiting-long-name");
    ASSERT_FALSE(url.isEmpty()) << "the QR code did not read back";
    // Looked at while it says so: it closes on its own 2.5 s after the pairing.
    QRect pairedFrame;
    bool looked = false;
    ASSERT_TRUE(pairWatchingTheWindow(url, [&](PairingCodeWindow&) {
        waitUntil([&] {
            PairingCodeWindow* window = pairedWindow();
            if (!window || !centred(window->geometry())) {
                return window == nullptr;
            }
            pairedFrame = window->geometry();
            expectEveryLabelInside(*window);
            looked = true;
            return true;
        }, 5000);
        if (pairedWindow()) {
            screenshot("pairing-paired-long-name");
        }
    }));
    EXPECT_TRUE(looked) << "the pairing window left the middle of the screen";
    EXPECT_EQ(pairedFrame.width(), waitingFrame.width()) << "the pairing window changed its width";
    ASSERT_TRUE(waitUntil([&] { return shell_->pairing().window() == nullptr; }, 10000));

    // Connected and listening with the speakers muted: the longest lines of the panel.
    QProcess phone;
    phone.setProcessChannelMode(QProcess::MergedChannels);
    phone.start(phoneProgram(), phoneArguments() + QStringList{QStringLiteral("listen"), QStringLiteral("--mute"),
                                                                QStringLiteral("--seconds"), QStringLiteral("30")});
    ASSERT_TRUE(waitUntil([&] { return shell_->model().host() && shell_->model().host()->listening; }, 15000))
        << "the phone did not start listening";
    shell_->panel().showAt(shell_->trayIcon()->geometry());
    ASSERT_TRUE(waitUntil([&] { return shell_->panel().isVisible(); }, 3000));
    EXPECT_EQ(shell_->panel().width(), 320);
    expectEveryLabelInside(shell_->panel());
    // A name too long for its line ends in an ellipsis and is whole in the tooltip.
    for (const QString& name : {QStringLiteral("connectedDevice"), QStringLiteral("deviceName")}) {
        QWidget* shown = shownChild<QWidget>(shell_->panel(), name);
        ASSERT_NE(shown, nullptr) << name.toStdString();
        EXPECT_EQ(shown->toolTip(), phoneName_);
    }
    auto* listed = shownChild<QLabel>(shell_->panel(), QStringLiteral("deviceName"));
    EXPECT_TRUE(listed->text().endsWith(QStringLiteral("…"))) << listed->text().toStdString();
    auto* modes = shownChild<QComboBox>(shell_->panel(), QStringLiteral("clipboardMode"));
    ASSERT_NE(modes, nullptr);
    EXPECT_GE(modes->width(), modes->fontMetrics().horizontalAdvance(modes->currentText()) + 20)
        << "the clipboard choice is cut: " << modes->currentText().toStdString();
    screenshot("panel-longest-texts");
    phone.kill();
    phone.waitForFinished(5000);
}

TEST_F(TrayAppEndToEnd, SigtermStopsTheEngineAndTheConnectedPhoneSeesTheClose) {
    ASSERT_NO_FATAL_FAILURE(launchListening());
    ASSERT_TRUE(clickTrayIcon());
    pairThroughTheQrCode();

    QProcess phone;
    phone.setProcessChannelMode(QProcess::MergedChannels);
    phone.start(phoneProgram(), phoneArguments() + QStringList{QStringLiteral("connect"),
                                                                            QStringLiteral("--wait"),
                                                                            QStringLiteral("60")});
    ASSERT_TRUE(waitUntil([&] { return shell_->model().host() && shell_->model().host()->client; }, 15000));
    shell_->panel().showAt(shell_->trayIcon()->geometry());
    ASSERT_TRUE(waitUntil([&] { return hasLabel(shell_->panel(), "Connected"); }, 3000));
    screenshot("panel-connected");

    TerminationSignals signals_;
    QObject::connect(&signals_, &TerminationSignals::terminationRequested, application_.get(),
                     [] { QCoreApplication::quit(); });
    QTimer::singleShot(100, [] { std::raise(SIGTERM); });
    QApplication::exec();
    EXPECT_EQ(shell_->model().status().kind(), ServerStatus::Kind::stopped);
    ASSERT_TRUE(waitUntil([&] { return phone.state() == QProcess::NotRunning; }, 20000))
        << "the phone did not see the host go";
}

TEST_F(TrayAppEndToEnd, CtrlQInThePanelQuitsAndStopsTheEngine) {
    ASSERT_NO_FATAL_FAILURE(launchListening());
    ASSERT_TRUE(clickTrayIcon());
    pump(300);
    QTimer::singleShot(200, [] {
        QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
    });
    EXPECT_TRUE(runUntilQuit()) << "Ctrl+Q did not quit";
    EXPECT_EQ(shell_->model().status().kind(), ServerStatus::Kind::stopped);
}

TEST_F(TrayAppEndToEnd, MissingGrantsWaitWithOnboardingAndTheServerStartsOnceBothAreThere) {
    auto grants = std::make_shared<TrayTestGrants>();
    ASSERT_NO_FATAL_FAILURE(launch([grants](std::shared_ptr<Scheduler> scheduler) {
        HostModelParts parts = systemHostModelParts(std::move(scheduler));
        parts.permissions = grants;
        return parts;
    }));
    EXPECT_EQ(shell_->model().status().kind(), ServerStatus::Kind::waitingForPermissions);
    ASSERT_TRUE(waitUntil([&] { return shell_->onboarding().window() && shell_->onboarding().window()->isVisible(); },
                          3000))
        << "no onboarding at launch with both grants missing";
    EXPECT_TRUE(hasLabel(*shell_->onboarding().window(), appText("Not allowed yet")));
    {
        // Nothing on X11 can allow an extension the X server lacks: each row checks again and says
        // how to get it, and the window holds every row whole.
        QWidget& onboarding = *shell_->onboarding().window();
        const int width = onboarding.width();
        for (QPushButton* button : onboarding.findChildren<QPushButton*>()) {
            EXPECT_NE(button->text().toStdString(), "Allow");
        }
        QPushButton* checkAgain = shownButton(onboarding, QStringLiteral("Check Again"));
        ASSERT_NE(checkAgain, nullptr);
        EXPECT_GE(checkAgain->width(), checkAgain->sizeHint().width()) << "the button is squeezed";
        expectEveryLabelInside(onboarding);
        screenshot("onboarding-both-missing");
        checkAgain->click();
        pump(300);
        EXPECT_EQ(onboarding.width(), width) << "the window changed its width after Check Again";
        expectEveryLabelInside(onboarding);
        grants->grant({Permission::screenRecording});
        EXPECT_TRUE(waitUntil([&] { return hasLabel(onboarding, appText("Allowed")); }, 3000));
        expectEveryLabelInside(onboarding);
        screenshot("onboarding-input-missing");
    }
    ASSERT_TRUE(clickTrayIcon());
    EXPECT_TRUE(hasLabel(shell_->panel(), appText("Waiting for permissions")));
    EXPECT_TRUE(hasLabel(shell_->panel(), appText("It starts on its own once both permissions are on.")));
    auto* start = shownChild<QPushButton>(shell_->panel(), QStringLiteral("serverButton"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->text().toStdString(), "Start");
    EXPECT_FALSE(shownChild<QPushButton>(shell_->panel(), QStringLiteral("pairButton"))->isEnabled());
    screenshot("panel-waiting-for-permissions");

    grants->grant({Permission::screenRecording, Permission::accessibility});
    ASSERT_TRUE(waitUntil([&] { return shell_->model().status().kind() == ServerStatus::Kind::listening; }, 15000))
        << "the server did not start on its own once both grants were there";
    EXPECT_TRUE(waitUntil([&] { return hasLabel(shell_->panel(), "Waiting for a device"); }, 3000));
    EXPECT_TRUE(waitUntil([&] { return hasLabel(*shell_->onboarding().window(), appText("Allowed")); }, 3000));
}

TEST_F(TrayAppEndToEnd, PairingFilesThatCannotBeWrittenFailTheServerUntilRestartFindsThemWritable) {
    // A file where the data folder should be: no folder for the pairing files can be made in
    // it, for any user (a folder without write permission would still let root write).
    const QString dataFolder = home_.filePath("data");
    {
        QFile blocker(dataFolder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    ASSERT_NO_FATAL_FAILURE(launch());
    const ServerStatus::Failed* failed = shell_->model().status().failure();
    ASSERT_NE(failed, nullptr) << toString(shell_->model().status().kind());
    EXPECT_EQ(failed->failure, ServerFailure::keychainUnreadable);
    ASSERT_TRUE(failed->detail);
    const std::string detail = *failed->detail;
    EXPECT_EQ(shell_->onboarding().window(), nullptr) << "onboarding opened with both grants there";
    ASSERT_TRUE(clickTrayIcon());
    EXPECT_TRUE(hasLabel(shell_->panel(), "Not running"));
    EXPECT_TRUE(hasLabel(shell_->panel(),
                         appText("Couldn't read or save this computer's pairing info in its data folder ($XDG_DATA_HOME, by "
                                 "default ~/.local/share). Check that the folder can be read and written, then click Restart.")));
    EXPECT_TRUE(hasLabel(shell_->panel(), QString::fromStdString(detail)))
        << "the technical detail is not shown: " << detail;
    EXPECT_FALSE(shownChild<QPushButton>(shell_->panel(), QStringLiteral("pairButton")))
        << "no engine state, so no devices section";
    auto* restart = shownChild<QPushButton>(shell_->panel(), QStringLiteral("serverButton"));
    ASSERT_NE(restart, nullptr);
    EXPECT_EQ(restart->text().toStdString(), "Restart");
    EXPECT_TRUE(restart->isEnabled());
    screenshot("panel-failed-keychain");

    ASSERT_TRUE(QFile::remove(dataFolder));
    restart->click();
    ASSERT_TRUE(waitUntil([&] { return shell_->model().status().kind() == ServerStatus::Kind::listening; }, 15000))
        << "Restart did not start the server once the files could be written";
    EXPECT_TRUE(waitUntil([&] { return hasLabel(shell_->panel(), "Waiting for a device"); }, 3000));
}

TEST_F(TrayAppEndToEnd, AStreamingPhoneShowsItsNumbersAndTheHostsOwnWindowsAreNeverOffered) {
    ASSERT_NO_FATAL_FAILURE(launchListening());
    ASSERT_TRUE(clickTrayIcon());
    ASSERT_NO_FATAL_FAILURE(pairThroughTheQrCode());

    // A window of another program, animating, so the stream has pictures to count.
    QProcess pattern;
    pattern.start(patternProgram(), {QStringLiteral("640x480"), QStringLiteral("30"), QStringLiteral("Test Pattern")});
    QString patternOutput;
    ASSERT_TRUE(waitUntil([&] {
        patternOutput += QString::fromUtf8(pattern.readAllStandardOutput());
        return patternOutput.contains(QStringLiteral("ready"));
    }, 10000)) << "the pattern window did not come up";
    const std::uint32_t patternID = patternOutput.split(QLatin1Char('\n')).front().trimmed().toUInt();
    ASSERT_NE(patternID, 0u);

    // With the pairing and onboarding windows on screen, the list holds the other program's
    // window and none of the host's, and the host's windows cannot be streamed.
    shell_->pairing().show();
    shell_->onboarding().show();
    ASSERT_TRUE(waitUntil([&] {
        return shell_->pairing().window() && shell_->pairing().window()->isVisible() && shell_->onboarding().window() &&
               shell_->onboarding().window()->isVisible();
    }, 5000));
    pump(500);
    const std::set<std::uint32_t> ownWindows{static_cast<std::uint32_t>(shell_->pairing().window()->winId()),
                                             static_cast<std::uint32_t>(shell_->onboarding().window()->winId())};
    const auto listed = listedWindowIDs(runPhone({QStringLiteral("windows")}));
    ASSERT_TRUE(listed) << "the phone printed no window list";
    EXPECT_TRUE(listed->count(patternID)) << "the other program's window is not listed";
    for (const std::uint32_t own : ownWindows) {
        EXPECT_FALSE(listed->count(own)) << "the host's own window " << own << " is listed";
        const TrayProgramRun refused = runPhoneToItsEnd(
            {QStringLiteral("stream"), QString::number(own), QStringLiteral("--wait"), QStringLiteral("10")});
        EXPECT_TRUE(refused.output.contains(QStringLiteral("windowGone")))
            << "the host's own window " << own << " was not refused: " << refused.output.toStdString().substr(0, 400);
        EXPECT_FALSE(shell_->model().host()->stream) << "a stream of the host's own window started";
    }
    shell_->onboarding().window()->close();
    shell_->pairing().window()->close();
    ASSERT_TRUE(waitUntil([&] { return !shell_->pairing().window() && !shell_->onboarding().window(); }, 3000));

    QProcess phone;
    phone.start(phoneProgram(), phoneArguments() + QStringList{QStringLiteral("stream"), QString::number(patternID),
                                                               QStringLiteral("--fps"), QStringLiteral("30"),
                                                               QStringLiteral("--wait"), QStringLiteral("90")});
    ASSERT_TRUE(waitUntil([&] { return shell_->model().host() && shell_->model().host()->stats; }, 30000))
        << "no stream numbers arrived";
    shell_->panel().showAt(shell_->trayIcon()->geometry());
    ASSERT_TRUE(waitUntil([&] { return hasLabel(shell_->panel(), "Streaming"); }, 3000));
    EXPECT_TRUE(trayShows(QStringLiteral(":/icons/MenuBarStreaming-22.png")));
    EXPECT_TRUE(hasLabel(shell_->panel(), "Test Phone"));
    EXPECT_TRUE(hasLabel(shell_->panel(), "Test Pattern"));
    for (const char* row : {"Frame rate", "Bit rate", "Capture + encode"}) {
        EXPECT_TRUE(hasLabel(shell_->panel(), appText(row))) << row;
    }
    screenshot("panel-streaming");
    phone.kill();
    phone.waitForFinished(5000);
    pattern.kill();
    pattern.waitForFinished(5000);
}

TEST_F(TrayAppEndToEnd, ACodeRunsOutAndAnOldCodeTriedAfterItFails) {
    // The engine's clock runs 105 s behind the desktop's: a new code shows its last seconds at
    // once, and runs out when the test moves the engine's time on by the code's two minutes.
    EngineTime time(std::chrono::seconds(105));
    ASSERT_NO_FATAL_FAILURE(launchListening(time.partsMaker()));
    ASSERT_TRUE(clickTrayIcon());
    auto* pair = shownChild<QPushButton>(shell_->panel(), QStringLiteral("pairButton"));
    ASSERT_NE(pair, nullptr);
    pair->click();
    ASSERT_TRUE(waitUntil([&] { return shell_->pairing().window() && shell_->pairing().window()->isVisible(); }, 5000));
    ASSERT_TRUE(pairingIs(PairingPhase::Kind::waiting));
    const std::string expiredURL = shell_->model().pairing()->as<PairingPhase::Waiting>()->info.url;

    // The last 20 seconds show in orange; the code then runs out.
    auto* remaining = shownChild<QLabel>(*shell_->pairing().window(), QStringLiteral("remaining"));
    ASSERT_NE(remaining, nullptr);
    EXPECT_TRUE(remaining->text().startsWith(QStringLiteral("0:1"))) << remaining->text().toStdString();
    screenshot("pairing-last-seconds");
    ASSERT_TRUE(pairingIs(PairingPhase::Kind::waiting));
    ASSERT_TRUE(time.advance(std::chrono::seconds(120)));
    ASSERT_TRUE(waitUntil([&] { return pairingIs(PairingPhase::Kind::expired); }, 5000)) << "the code did not run out";
    ASSERT_TRUE(waitUntil([&] { return hasLabel(*shell_->pairing().window(), "The code expired"); }, 3000));
    EXPECT_TRUE(hasLabel(*shell_->pairing().window(), "Nobody scanned it within 2 minutes. Try again with a new code."));
    ASSERT_NE(pairingButton("Close"), nullptr);
    auto* newCode = pairingButton("New Code");
    ASSERT_NE(newCode, nullptr);
    screenshot("pairing-expired");

    newCode->click();
    ASSERT_TRUE(waitUntil([&] { return pairingIs(PairingPhase::Kind::waiting); }, 3000));
    EXPECT_NE(shell_->model().pairing()->as<PairingPhase::Waiting>()->info.url, expiredURL)
        << "New Code showed the same code";
    const TrayProgramRun old = runPhoneToItsEnd({QStringLiteral("pair"), QString::fromStdString(expiredURL)});
    EXPECT_TRUE(old.ended);
    EXPECT_NE(old.exitCode, 0) << "the expired code paired";
    ASSERT_TRUE(waitUntil([&] { return pairingIs(PairingPhase::Kind::failed); }, 5000));
    EXPECT_EQ(shell_->model().pairing(), PairingPhase::failed(PairingFailure::wrongProof()));
    ASSERT_TRUE(waitUntil([&] { return hasLabel(*shell_->pairing().window(), "Pairing didn't work"); }, 3000));
    EXPECT_TRUE(hasLabel(*shell_->pairing().window(),
                         appText("That isn't this computer's current code, maybe an older one. Try again with a new code.")));
    screenshot("pairing-failed");

    auto* close = pairingButton("Close");
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_TRUE(waitUntil([&] { return shell_->pairing().window() == nullptr; }, 3000));
    EXPECT_FALSE(shell_->model().pairing().has_value());
    EXPECT_FALSE(shell_->model().host()->pairing) << "closing the window left the server's pairing window open";
}

TEST_F(TrayAppEndToEnd, CtrlQWithAListeningPhoneStopsTheEngineAndUnmutesTheSpeakers) {
    if (!pactl({QStringLiteral("info")})) {
        GTEST_SKIP() << "needs the test desktop's PulseAudio";
    }
    quitWhileAPhoneListensMuted(TrayQuitWay::ctrlQ);
}

TEST_F(TrayAppEndToEnd, SigtermWithAListeningPhoneStopsTheEngineAndUnmutesTheSpeakers) {
    if (!pactl({QStringLiteral("info")})) {
        GTEST_SKIP() << "needs the test desktop's PulseAudio";
    }
    quitWhileAPhoneListensMuted(TrayQuitWay::sigterm);
}

} // namespace
} // namespace skarvo

namespace skarvo {
namespace {

// With no avahi daemon to reach, phones cannot find the computer: the panel says "Maybe hidden",
// and the icon carries its problem mark with a tooltip line. The engine here reaches the system
// bus at an address of the test's own where nothing listens, as it would with the daemon gone,
// while the desktop's own daemon goes on serving everyone else.
class TrayAppWithoutTheDaemon : public TrayAppEndToEnd {
protected:
    // Before the application: the D-Bus library reads the bus addresses once, at its first use.
    void SetUp() override {
        hadAddress_ = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
        address_ = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + home_.filePath(QStringLiteral("no-system-bus"))).toUtf8());
        TrayAppEndToEnd::SetUp();
    }
    void TearDown() override {
        TrayAppEndToEnd::TearDown();
        if (hadAddress_) {
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_);
        } else {
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
    }

    bool hadAddress_ = false;
    QByteArray address_;
};

TEST_F(TrayAppWithoutTheDaemon, PhonesThatCannotFindTheComputerMarkTheIconAndItsTooltip) {
    ASSERT_NO_FATAL_FAILURE(launchListening());
    const QString hiddenLine = appText("Phones may not find this computer");
    EXPECT_FALSE(shell_->trayIcon()->toolTip().contains(hiddenLine)) << "said before the grace period ended";

    ASSERT_TRUE(waitUntil([&] { return shell_->model().networkVisibility() == NetworkVisibility::probablyHidden; },
                          HostModel::kAdvertisementGrace.count() * 1000 + 10000))
        << "the host was advertised without a daemon to reach";
    EXPECT_TRUE(waitUntil([&] { return trayShows(QStringLiteral(":/icons/MenuBarProblem-22.png")); }, 3000))
        << "the icon has no problem mark";
    EXPECT_TRUE(shell_->trayIcon()->toolTip().contains(hiddenLine)) << shell_->trayIcon()->toolTip().toStdString();
    ASSERT_TRUE(clickTrayIcon());
    EXPECT_TRUE(waitUntil([&] { return hasLabel(shell_->panel(), appText("Maybe hidden")); }, 3000));
    screenshot("panel-maybe-hidden");
}

TEST_F(TrayAppEndToEnd, ADamagedSettingsFileIsKeptBesideAndSaidInThePanel) {
    const QString folder = home_.filePath(QStringLiteral("config/skarvo"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray damaged("{\"listeningPort\": 41234, \"clipboardSharing\": tr\0\0\0", 48);
    {
        QFile file(folder + QStringLiteral("/settings.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    ASSERT_NO_FATAL_FAILURE(launchListening());
    ASSERT_TRUE(clickTrayIcon());
    EXPECT_TRUE(waitUntil(
        [&] {
            return hasLabel(shell_->panel(), appText("The settings file couldn't be read, so the settings start from "
                                                     "their defaults. The damaged file is kept beside it."));
        },
        3000))
        << "the panel does not say the settings file was damaged";
    screenshot("panel-settings-damaged");

    const QStringList kept = QDir(folder).entryList({QStringLiteral("settings.json.damaged-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile keptFile(folder + QStringLiteral("/") + kept.front());
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), damaged) << "the kept copy is not the damaged file";
    EXPECT_TRUE(hasLabel(shell_->panel(), keptFile.fileName())) << "the problem line does not name the kept copy";

    // The settings are written fresh: the listener's port is remembered again.
    QFile fresh(folder + QStringLiteral("/settings.json"));
    ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(fresh.readAll()).object();
    EXPECT_EQ(written.value(QStringLiteral("listeningPort")).toInt(), shell_->model().host()->port.value_or(0));
}

} // namespace
} // namespace skarvo
