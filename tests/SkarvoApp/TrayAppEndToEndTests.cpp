// TrayAppEndToEndTests.cpp
//
// The tray application on the test display with its real engine: the icon docks in the tray
// host, a click opens the panel, a phone pairs through the QR code read back from a screenshot,
// and quitting (SIGTERM, Ctrl+Q) stops the engine so a connected phone sees the close. The
// screenshots are kept under the build folder for people to look at; the checks themselves read
// the widgets (texts, enabled buttons), not pixels.

#include "Skarvo/App/Shell/AppShell.hpp"
#include "Skarvo/App/Shell/TerminationSignals.hpp"
#include "Skarvo/App/Text/LinuxWording.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <system_error>

namespace skarvo {
namespace {

// The build tree this test program runs from (it lives in <tree>/tests). Found at run time rather
// than compiled in, so the objects carry no path of one build tree and a compiler cache serves
// every clone.
QString buildTree() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return QString::fromStdString(self.parent_path().parent_path().string());
}
QString phoneProgram() { return buildTree() + QStringLiteral("/tools/skarvo-phone/skarvo-phone"); }
QString artefactFolder() { return buildTree() + QStringLiteral("/artefacts/tray-app"); }

bool waitUntil(const std::function<bool()>& condition, int millis) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > millis) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void pump(int millis) {
    waitUntil([] { return false; }, millis);
}

bool hasLabel(const QWidget& root, const QString& text) {
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&root) && label->text() == text) {
            return true;
        }
    }
    return false;
}

// The shown one of the widgets named `name`: a section built again keeps its old widgets,
// hidden, until the event loop deletes them.
template <class Widget> Widget* shownChild(const QWidget& root, const QString& name) {
    // A widget added to a shown window is shown by a queued call.
    pump(150);
    for (Widget* widget : root.findChildren<Widget*>(name)) {
        if (widget->isVisibleTo(&root)) {
            return widget;
        }
    }
    return nullptr;
}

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
        shell_ = std::make_unique<AppShell>();
        shell_->launch();
        ASSERT_TRUE(waitUntil([&] { return shell_->model().status().kind() == ServerStatus::Kind::listening; }, 15000));
        ASSERT_TRUE(waitUntil([&] { return !shell_->trayIcon()->geometry().isEmpty(); }, 5000)) << "the icon did not dock";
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
        QProcess phone;
        phone.setProcessChannelMode(QProcess::MergedChannels);
        phone.start(phoneProgram(), phoneArguments() + arguments);
        waitUntil([&] { return phone.state() == QProcess::NotRunning; }, millis);
        EXPECT_EQ(phone.exitCode(), 0) << phone.readAll().toStdString().substr(0, 400);
        return QString::fromUtf8(phone.readAll());
    }

    QStringList phoneArguments() const {
        const auto port = shell_->model().host()->port.value_or(0);
        return {QStringLiteral("--store"), home_.filePath("phone"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                QStringLiteral("--port"), QString::number(port), QStringLiteral("--name"), QStringLiteral("Test Phone")};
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
        screenshot("pairing-waiting");

        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), lastShot_});
        ASSERT_TRUE(zbar.waitForFinished(20000));
        const std::string decoded = zbar.readAllStandardOutput().trimmed().toStdString();
        // Compared without printing: the URL carries the pairing secret.
        EXPECT_TRUE(decoded == waiting->info.url) << "the QR code does not read back as the invitation";

        QElapsedTimer sincePaired;
        const auto observer = shell_->model().addObserver([&](HostModel::Property property) {
            if (property == HostModel::Property::pairing && shell_->model().pairing() &&
                shell_->model().pairing()->kind() == PairingPhase::Kind::paired && !sincePaired.isValid()) {
                sincePaired.start();
            }
        });
        runPhone({QStringLiteral("pair"), QString::fromStdString(decoded)});
        ASSERT_TRUE(waitUntil([&] { return shell_->model().pairing() &&
                                           shell_->model().pairing()->kind() == PairingPhase::Kind::paired; },
                              5000));
        ASSERT_TRUE(waitUntil([&] { return hasLabel(*shell_->pairing().window(), "Test Phone is paired"); }, 2000));
        EXPECT_EQ(QProcess::execute(QStringLiteral("import"),
                                    {QStringLiteral("-window"), QStringLiteral("root"),
                                     artefactFolder() + QStringLiteral("/pairing-paired.png")}),
                  0);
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
};

TEST_F(TrayAppEndToEnd, TheIconOpensThePanelAndAPhonePairsThroughTheQrCode) {
    ASSERT_TRUE(clickTrayIcon()) << "a click on the icon opened no panel";
    EXPECT_EQ(shell_->panel().width(), 320);
    EXPECT_TRUE(hasLabel(shell_->panel(), "Waiting for a device"));
    EXPECT_TRUE(hasLabel(shell_->panel(), "No paired devices yet."));
    screenshot("panel-listening");

    pairThroughTheQrCode();

    shell_->panel().showAt(shell_->trayIcon()->geometry());
    ASSERT_TRUE(waitUntil([&] { return hasLabel(shell_->panel(), "Test Phone"); }, 3000)) << "the device is not listed";
    auto* unpair = shownChild<QToolButton>(shell_->panel(), QStringLiteral("unpair"));
    ASSERT_NE(unpair, nullptr);
    unpair->click();
    ASSERT_TRUE(waitUntil([&] { return hasLabel(shell_->panel(), "Unpair Test Phone?"); }, 2000));
    screenshot("devices-unpair-confirmation");

    using Mode = ClipboardSettings::MacToPhone;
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
    EXPECT_TRUE(hasLabel(*shell_->onboarding().window(), "Allowed"));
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
    screenshot("panel-off");
}

TEST_F(TrayAppEndToEnd, SigtermStopsTheEngineAndTheConnectedPhoneSeesTheClose) {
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
    ASSERT_TRUE(clickTrayIcon());
    pump(300);
    QTimer::singleShot(200, [] {
        QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    watchdog.start(10000);
    QApplication::exec();
    EXPECT_FALSE(timedOut) << "Ctrl+Q did not quit";
    EXPECT_EQ(shell_->model().status().kind(), ServerStatus::Kind::stopped);
}

} // namespace
} // namespace skarvo
