// TrayProgramEndToEndTests.cpp
//
// The `skarvo` program as a user starts it from a terminal: its options answer without starting
// anything, and a second start in the same session, with a session bus or without one (the lock
// file in the runtime folder), shows the first copy's panel, prints one line and ends with status
// 0, leaving one listener, one advertisement and the settings file as they were; also when one
// start sees a session bus and the other does not, as with a login item and a terminal. A start that
// cannot take its own lock file ends rather than run beside another copy. Without a session bus,
// neither start launches one. The screenshots are kept under the build folder for people to look at.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include "TrayTestSupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

namespace skarvo {
namespace {

using traytest::buildTree;

QString skarvoProgram() { return buildTree() + QStringLiteral("/Skarvo/skarvo"); }
QString programArtefactFolder() { return buildTree() + QStringLiteral("/artefacts/tray-program"); }

// Turns the event loop until `condition` holds, looking again every 50 ms (each look runs a
// command); false when `millis` passed first.
bool waitWhilePolling(const std::function<bool()>& condition, int millis) {
    return traytest::waitUntil(
        [&] {
            if (condition()) {
                return true;
            }
            QThread::msleep(50);
            return false;
        },
        millis);
}

// What a command printed; standard output and error apart.
struct ProgramRun {
    bool ended = false;
    int exitCode = -1;
    QString output;
    QString errors;
    qint64 millis = 0;
};

ProgramRun runToItsEnd(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                       int millis = 20000) {
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    ProgramRun run;
    run.ended = process.waitForFinished(millis);
    run.millis = timer.elapsed();
    if (!run.ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString commandOutput(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The TCP sockets that the process `pid` listens on.
int listenersOf(qint64 pid) {
    const QString table = commandOutput(QStringLiteral("ss"), {QStringLiteral("-Htlnp")});
    const QString mark = QStringLiteral("pid=%1,").arg(pid);
    int count = 0;
    for (const QString& line : table.split(QLatin1Char('\n'))) {
        count += line.contains(mark) ? 1 : 0;
    }
    return count;
}

// The names of the resolved DNS-SD services "_skarvo._tcp" on `port`.
QSet<QString> advertisedOn(quint16 port) {
    const QString table = commandOutput(QStringLiteral("avahi-browse"),
                                        {QStringLiteral("-tpr"), QStringLiteral("_skarvo._tcp")});
    QSet<QString> names;
    for (const QString& line : table.split(QLatin1Char('\n'))) {
        // =;interface;protocol;name;type;domain;host;address;port;txt
        const QStringList fields = line.split(QLatin1Char(';'));
        if (fields.size() >= 9 && fields[0] == QStringLiteral("=") && fields[8].toUInt() == port) {
            names.insert(fields[3]);
        }
    }
    return names;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList nonEmptyLines(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

// The processes, still running, whose environment holds `variable`: those the program started
// and left behind, since they inherit it.
QStringList processesWith(const QByteArray& variable) {
    QStringList found;
    std::error_code error;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const QByteArray environment = fileBytes(QString::fromStdString(entry.path().string() + "/environ"));
        if (environment.split('\0').contains(variable)) {
            found << QString::fromStdString(name) + QStringLiteral(" ") +
                         QString::fromUtf8(fileBytes(QString::fromStdString(entry.path().string() + "/cmdline")))
                             .replace(QLatin1Char('\0'), QLatin1Char(' '));
        }
    }
    return found;
}

class TrayCommandLine : public ::testing::Test {
protected:
    int argc_ = 1;
    char name_[8] = "tests";
    char* argv_[1] = {name_};
    QCoreApplication application_{argc_, argv_};
};

TEST_F(TrayCommandLine, HelpVersionAndWrongOptionsAnswerWithoutStartingAnything) {
    // Without a display the program would refuse to start: every answer here comes before that.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    struct Case {
        QStringList arguments;
        int status;
        const char* output;  // a pattern standard output matches; empty: nothing printed
        const char* errors;  // the same for standard error
    };
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0, "^Usage: skarvo \\[options\\]\\n[\\s\\S]*-h, --help[\\s\\S]*-v, --version", ""},
        {{QStringLiteral("-h")}, 0, "^Usage: ", ""},
        {{QStringLiteral("--version")}, 0, "^skarvo \\d+\\.\\d+\\.\\d+\\n$", ""},
        {{QStringLiteral("--bogus")}, 2, "", "^skarvo: unknown option --bogus\\nTry 'skarvo --help'"},
        {{QStringLiteral("-x")}, 2, "", "^skarvo: unknown option -x\\n"},
        {{QStringLiteral("--help"), QStringLiteral("--bogus")}, 2, "", "unknown option --bogus"},
        {{QStringLiteral("window")}, 2, "", "^skarvo: takes no arguments, got 'window'\\n"},
    };
    QDir().mkpath(programArtefactFolder());
    QFile transcript(programArtefactFolder() + QStringLiteral("/command-line.txt"));
    ASSERT_TRUE(transcript.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = runToItsEnd(skarvoProgram(), c.arguments, environment);
        transcript.write(QStringLiteral("$ skarvo %1\n%2%3[status %4]\n\n")
                             .arg(c.arguments.join(QLatin1Char(' ')), run.output, run.errors)
                             .arg(run.exitCode)
                             .toUtf8());
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, c.status);
        for (const auto& [text, pattern] : {std::pair{run.output, c.output}, std::pair{run.errors, c.errors}}) {
            if (*pattern == '\0') {
                EXPECT_TRUE(text.isEmpty()) << text.toStdString();
            } else {
                EXPECT_TRUE(text.contains(QRegularExpression(QString::fromUtf8(pattern)))) << text.toStdString();
            }
        }
    }
}

// Which of the two starts sees the session bus.
struct BusSight {
    bool first;
    bool second;
    const char* name;
};

class TrayProgramEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display";
        }
        ASSERT_TRUE(home_.isValid());
        QDir().mkpath(programArtefactFolder());
        runtime_ = home_.filePath(QStringLiteral("rt"));
        ASSERT_TRUE(QDir().mkpath(runtime_));
        ASSERT_EQ(::chmod(runtime_.toLocal8Bit().constData(), 0700), 0);
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        environment_.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment_.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // Qt's D-Bus thread leaves one buffer of libdbus unreleased at exit; the exit status is
        // what is checked here.
        environment_.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    }

    void TearDown() override {
        if (first_.state() != QProcess::NotRunning) {
            first_.terminate();
            if (!first_.waitForFinished(20000)) {
                first_.kill();
                first_.waitForFinished(5000);
            }
        }
        if (busPid_ > 0) {
            QProcess::execute(QStringLiteral("kill"), {QString::number(busPid_)});
        }
    }

    // A session bus of the test's own.
    void startSessionBus() {
        QProcess bus;
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
                   QStringLiteral("--print-pid=1"), QStringLiteral("--nopidfile"),
                   QStringLiteral("--address=unix:path=") + home_.filePath(QStringLiteral("bus"))});
        ASSERT_TRUE(bus.waitForFinished(10000));
        const QStringList lines = nonEmptyLines(QString::fromUtf8(bus.readAllStandardOutput()));
        ASSERT_EQ(lines.size(), 2) << bus.readAllStandardError().toStdString();
        environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), lines[0]);
        busPid_ = lines[1].toLongLong();
    }

    QString settingsPath() const { return home_.filePath(QStringLiteral("config/skarvo/settings.json")); }

    void secondStartShowsTheFirstsPanel(const BusSight& sight) {
        const char* name = sight.name;
        QProcessEnvironment withoutBus = environment_;
        if (sight.first || sight.second) {
            ASSERT_NO_FATAL_FAILURE(startSessionBus());
        }
        first_.setProcessEnvironment(sight.first ? environment_ : withoutBus);
        first_.start(skarvoProgram(), {});
        ASSERT_TRUE(first_.waitForStarted(10000));
        ASSERT_TRUE(waitWhilePolling([&] { return listenersOf(first_.processId()) == 1; }, 30000)) << "the first never listened";
        quint16 port = 0;
        ASSERT_TRUE(waitWhilePolling(
            [&] {
                port = static_cast<quint16>(QJsonDocument::fromJson(fileBytes(settingsPath()))
                                                .object()
                                                .value(QStringLiteral("listeningPort"))
                                                .toInt());
                return port != 0;
            },
            10000));
        ASSERT_TRUE(waitWhilePolling([&] { return advertisedOn(port).size() == 1; }, 20000)) << "the first is not advertised";
        const QByteArray settingsBefore = fileBytes(settingsPath());
        ::testing::Test::RecordProperty("channel", name);

        const ProgramRun second = runToItsEnd(skarvoProgram(), {}, sight.second ? environment_ : withoutBus);
        std::printf("[ second copy ] %s: status %d after %lld ms: %s", name, second.exitCode,
                    static_cast<long long>(second.millis), (second.output + second.errors).toStdString().c_str());
        ASSERT_TRUE(second.ended) << "the second copy did not end";
        EXPECT_EQ(second.exitCode, 0);
        const QStringList lines = nonEmptyLines(second.output + second.errors);
        ASSERT_EQ(lines.size(), 1) << (second.output + second.errors).toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("already running"))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("panel is shown"))) << lines[0].toStdString();

        QString firstLog;
        EXPECT_TRUE(waitWhilePolling(
            [&] {
                firstLog += QString::fromUtf8(first_.readAllStandardError());
                return firstLog.contains(QStringLiteral("asked for the panel"));
            },
            5000))
            << "the first copy was not asked for its panel";
        QThread::msleep(600);
        const QString shot = programArtefactFolder() + QStringLiteral("/second-start-shows-the-panel-%1.png").arg(QLatin1String(name));
        EXPECT_EQ(QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot}), 0);

        EXPECT_EQ(listenersOf(first_.processId()), 1);
        EXPECT_EQ(advertisedOn(port).size(), 1);
        EXPECT_EQ(fileBytes(settingsPath()), settingsBefore) << "the second copy changed the settings file";
        // The lock file is what keeps one copy, whoever sees a bus.
        EXPECT_TRUE(QFile::exists(runtime_ + QStringLiteral("/org.skarvo.Skarvo.lock")));

        first_.terminate();
        EXPECT_TRUE(first_.waitForFinished(20000)) << "the first copy did not quit on SIGTERM";
    }

    QTemporaryDir home_;
    QString runtime_;
    QProcessEnvironment environment_;
    int argc_ = 1;
    char name_[8] = "tests";
    char* argv_[1] = {name_};
    QCoreApplication application_{argc_, argv_};
    QProcess first_;
    qint64 busPid_ = 0;
};

// Nor does either start launch a session bus: given no address, libdbus and GLib would each run
// `dbus-launch --autolaunch`, whose bus outlives the program. A dbus-launch of the test's own comes
// first on the PATH and notes every call; the starts' environment carries a mark that whatever they
// start inherits.
TEST_F(TrayProgramEndToEnd, ASecondStartWithoutASessionBusShowsTheFirstsPanelAndStartsNothing) {
    const QString bin = home_.filePath(QStringLiteral("bin"));
    const QString launches = home_.filePath(QStringLiteral("dbus-launch-calls"));
    ASSERT_TRUE(QDir().mkpath(bin));
    {
        QFile launcher(bin + QStringLiteral("/dbus-launch"));
        ASSERT_TRUE(launcher.open(QIODevice::WriteOnly));
        launcher.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\nexit 1\n").arg(launches).toUtf8());
    }
    ASSERT_EQ(::chmod((bin + QStringLiteral("/dbus-launch")).toLocal8Bit().constData(), 0755), 0);
    environment_.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + environment_.value(QStringLiteral("PATH")));
    const QByteArray mark = "SKARVO_TEST_STARTED_BY=" + home_.path().toUtf8();
    environment_.insert(QStringLiteral("SKARVO_TEST_STARTED_BY"), home_.path());

    // Both starts have ended by the time it returns: nothing of them can launch a bus after.
    secondStartShowsTheFirstsPanel({false, false, "lock-file"});
    ASSERT_EQ(first_.state(), QProcess::NotRunning);
    EXPECT_FALSE(QFile::exists(launches)) << "dbus-launch was run: " << fileBytes(launches).toStdString();
    EXPECT_EQ(processesWith(mark), QStringList()) << "left running by the program";
}

TEST_F(TrayProgramEndToEnd, ASecondStartOnTheSessionBusShowsTheFirstsPanelAndStartsNothing) {
    secondStartShowsTheFirstsPanel({true, true, "session-bus"});
}

// A login item started without the bus's address and a terminal with it, in either order.
TEST_F(TrayProgramEndToEnd, StartsThatSeeTheSessionBusDifferentlyStillMakeOneCopy) {
    for (const BusSight& sight : {BusSight{true, false, "bus-then-none"}, BusSight{false, true, "none-then-bus"}}) {
        SCOPED_TRACE(sight.name);
        secondStartShowsTheFirstsPanel(sight);
        if (HasFatalFailure()) {
            return;
        }
        if (busPid_ > 0) {
            QProcess::execute(QStringLiteral("kill"), {QString::number(busPid_)});
            busPid_ = 0;
        }
        environment_.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QFile::remove(home_.filePath(QStringLiteral("bus")));
    }
}

// The autostart entry is read at start, while the program holds the lock that keeps it one copy.
TEST_F(TrayProgramEndToEnd, ANamedPipeAsTheAutostartEntryHoldsNeitherTheStartNorQuitting) {
    const QString entry = home_.filePath(QStringLiteral("config/autostart/org.skarvo.Skarvo.desktop"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).path()));
    ASSERT_EQ(::mkfifo(entry.toLocal8Bit().constData(), 0600), 0);
    first_.setProcessEnvironment(environment_);
    first_.start(skarvoProgram(), {});
    ASSERT_TRUE(first_.waitForStarted(10000));
    const bool listened = waitWhilePolling([&] { return listenersOf(first_.processId()) == 1; }, 30000);
    // Let a start that waits on the pipe go, so the test ends either way.
    const int writer = ::open(entry.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_TRUE(listened) << "the program never listened" << (writer >= 0 ? ": it was waiting on the pipe" : "");
    EXPECT_LT(writer, 0) << "the program was waiting on the pipe";
    if (writer >= 0) {
        ::close(writer);
    }
    QElapsedTimer quitting;
    quitting.start();
    first_.terminate();
    EXPECT_TRUE(first_.waitForFinished(20000)) << "the program did not quit on SIGTERM";
    std::printf("[ quit ] %lld ms after SIGTERM\n", static_cast<long long>(quitting.elapsed()));
}

// Whatever stands at the lock's path or in place of the runtime folder, a start that cannot take
// the lock file cannot know whether another copy runs; it says so in one line and ends.
TEST_F(TrayProgramEndToEnd, AStartThatCannotTakeItsOwnLockFileSaysSoAndEnds) {
    const QString lockPath = runtime_ + QStringLiteral("/org.skarvo.Skarvo.lock");
    const QString elsewhere = home_.filePath(QStringLiteral("elsewhere.lock"));
    const QString plainFile = home_.filePath(QStringLiteral("plain-file"));
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> undo;
        const char* says;  // a part of the one line
    };
    const auto removeLock = [&] {
        std::error_code ignored;
        std::filesystem::remove_all(lockPath.toStdString(), ignored);
    };
    const auto chmodRuntime = [&](mode_t mode) { ASSERT_EQ(::chmod(runtime_.toLocal8Bit().constData(), mode), 0); };
    const Case cases[] = {
        {"a link to a file at the lock's path",
         [&] {
             ASSERT_TRUE(QFile(elsewhere).open(QIODevice::WriteOnly));
             ASSERT_TRUE(QFile::link(elsewhere, lockPath));
         },
         removeLock, "symbolic link"},
        {"a folder at the lock's path", [&] { ASSERT_TRUE(QDir().mkpath(lockPath)); }, removeLock, "lock file"},
        {"a pipe at the lock's path", [&] { ASSERT_EQ(::mkfifo(lockPath.toLocal8Bit().constData(), 0600), 0); }, removeLock,
         "not a regular file"},
        {"a runtime folder others can write to", [&] { chmodRuntime(0777); }, [&] { chmodRuntime(0700); }, "runtime folder"},
        {"a runtime folder that is a file",
         [&] {
             ASSERT_TRUE(QFile(plainFile).open(QIODevice::WriteOnly));
             environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), plainFile);
         },
         [&] { environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_); }, "runtime folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.arrange());
        const ProgramRun run = runToItsEnd(skarvoProgram(), {}, environment_);
        c.undo();
        std::printf("[ unguarded start ] %s: %s after %lld ms: %s", c.name,
                    run.ended ? "ended" : "still running", static_cast<long long>(run.millis),
                    (run.output + run.errors).toStdString().c_str());
        ASSERT_TRUE(run.ended) << "it ran without the lock";
        EXPECT_EQ(run.exitCode, 1);
        // Qt warns of a runtime folder it finds unusable on its own, before the program says anything.
        QStringList lines = nonEmptyLines(run.output + run.errors);
        lines.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("QStandardPaths: ")); });
        ASSERT_EQ(lines.size(), 1) << (run.output + run.errors).toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("another copy may be running"))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.says))) << lines[0].toStdString();
    }
}

} // namespace
} // namespace skarvo

namespace skarvo {
namespace {

// A desktop of the test's own (Xvfb and openbox, and a tray only when the test starts one), so a
// tray can come late or go without disturbing the shared test display.
class TrayProgramOnItsOwnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs the desktop tools of the test display";
        }
        ASSERT_TRUE(home_.isValid());
        QDir().mkpath(programArtefactFolder());
        const QString runtime = home_.filePath(QStringLiteral("rt"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_EQ(::chmod(runtime.toLocal8Bit().constData(), 0700), 0);

        // Xvfb writes the number of the display it chose, once it accepts clients. It must not
        // reset when its last client leaves: the test's own checks may be that client while the
        // window manager is still connecting.
        xvfb_.setProcessChannelMode(QProcess::SeparateChannels);
        xvfb_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp"), QStringLiteral("-noreset")});
        ASSERT_TRUE(xvfb_.waitForStarted(10000));
        QString number;
        ASSERT_TRUE(waitWhilePolling(
            [&] {
                xvfb_.waitForReadyRead(100);
                number += QString::fromLatin1(xvfb_.readAllStandardOutput());
                return number.endsWith(QLatin1Char('\n'));
            },
            20000))
            << "Xvfb gave no display number";
        display_ = QStringLiteral(":") + number.trimmed();

        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("DISPLAY"), display_);
        environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        environment_.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment_.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment_.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));

        openbox_.setProcessEnvironment(environment_);
        openbox_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(openbox_.waitForStarted(10000));
        ASSERT_TRUE(waitWhilePolling([&] { return run(QStringLiteral("wmctrl"), {QStringLiteral("-m")}).exitCode == 0; },
                                     20000))
            << "openbox did not come up on " << display_.toStdString();
    }

    void TearDown() override {
        for (QProcess* process : {&program_, &trayer_, &openbox_, &xvfb_}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(20000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
        }
    }

    ProgramRun run(const QString& program, const QStringList& arguments) {
        return runToItsEnd(program, arguments, environment_);
    }

    // Starts the program with no tray on the display; true once it listens and its panel is a
    // window on screen.
    void startWithoutATray(const QProcessEnvironment& environment) {
        program_.setProcessEnvironment(environment);
        program_.start(skarvoProgram(), {});
        ASSERT_TRUE(program_.waitForStarted(10000));
        ASSERT_TRUE(waitWhilePolling([&] { return listenersOf(program_.processId()) == 1; }, 30000)) << "it never listened";
        ASSERT_TRUE(waitWhilePolling([&] { return panelWindowShown(); }, 20000)) << "no panel window without a tray";
    }
    void startWithoutATray() { startWithoutATray(environment_); }

    bool panelWindowShown() {
        const QStringList windows = run(QStringLiteral("wmctrl"), {QStringLiteral("-l")}).output.split(QLatin1Char('\n'));
        return std::any_of(windows.begin(), windows.end(),
                           [](const QString& line) { return line.endsWith(QStringLiteral(" Skarvo")); });
    }

    // The panel window's frame on the screen, from its client area (xwininfo) and the frame
    // extents the window manager set on it; none while either cannot be read.
    std::optional<QRect> panelFrame() {
        const QStringList windows = run(QStringLiteral("wmctrl"), {QStringLiteral("-l")}).output.split(QLatin1Char('\n'));
        const auto panel = std::find_if(windows.begin(), windows.end(),
                                        [](const QString& line) { return line.endsWith(QStringLiteral(" Skarvo")); });
        if (panel == windows.end()) {
            return std::nullopt;
        }
        const QString id = panel->section(QLatin1Char(' '), 0, 0);
        const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}).output;
        const auto field = [&](const char* name) {
            const QRegularExpressionMatch match =
                QRegularExpression(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(name))).match(info);
            return match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt;
        };
        const QRegularExpressionMatch extents =
            QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"))
                .match(run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")}).output);
        const auto x = field("Absolute upper-left X"), y = field("Absolute upper-left Y"), width = field("Width"),
                   height = field("Height");
        if (!x || !y || !width || !height || !extents.hasMatch()) {
            return std::nullopt;
        }
        const int left = extents.captured(1).toInt(), right = extents.captured(2).toInt(),
                  top = extents.captured(3).toInt(), bottom = extents.captured(4).toInt();
        return QRect(*x - left, *y - top, *width + left + right, *height + top + bottom);
    }

    // The desktop's work area (_NET_WORKAREA of the first desktop).
    std::optional<QRect> workArea() {
        const QRegularExpressionMatch area =
            QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"))
                .match(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")}).output);
        if (!area.hasMatch()) {
            return std::nullopt;
        }
        return QRect(area.captured(1).toInt(), area.captured(2).toInt(), area.captured(3).toInt(),
                     area.captured(4).toInt());
    }

    // Whether the program's icon window sits inside the tray's window "panel".
    bool iconDocked() {
        const QString tree = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}).output;
        const qsizetype panel = tree.indexOf(QStringLiteral("\"panel\": (\"panel\" \"trayer\")"));
        if (panel < 0) {
            return false;
        }
        // The tray's children follow it, indented deeper, up to the next window of its own depth.
        const qsizetype lineStart = tree.lastIndexOf(QLatin1Char('\n'), panel) + 1;
        qsizetype depth = 0;
        while (tree.at(lineStart + depth) == QLatin1Char(' ')) {
            ++depth;
        }
        for (qsizetype at = tree.indexOf(QLatin1Char('\n'), panel); at >= 0 && at + 1 < tree.size();
             at = tree.indexOf(QLatin1Char('\n'), at + 1)) {
            const QString line = tree.mid(at + 1, tree.indexOf(QLatin1Char('\n'), at + 1) - at - 1);
            const qsizetype indent = line.size() - line.trimmed().size();
            if (!line.trimmed().isEmpty() && indent <= depth) {
                return false;
            }
            if (line.contains(QStringLiteral("(\"skarvo\" "))) {
                return true;
            }
        }
        return false;
    }

    void startTrayer() {
        trayer_.setProcessEnvironment(environment_);
        trayer_.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                                                 QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                                                 QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--SetDockType"),
                                                 QStringLiteral("true")});
        ASSERT_TRUE(trayer_.waitForStarted(10000));
    }

    void screenshot(const QString& name) {
        EXPECT_EQ(run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                 programArtefactFolder() + QLatin1Char('/') + name})
                      .exitCode,
                  0);
    }

    QTemporaryDir home_;
    QString display_;
    QProcessEnvironment environment_;
    int argc_ = 1;
    char name_[8] = "tests";
    char* argv_[1] = {name_};
    QCoreApplication application_{argc_, argv_};
    QProcess xvfb_;
    QProcess openbox_;
    QProcess trayer_;
    QProcess program_;
};

TEST_F(TrayProgramOnItsOwnDesktop, TheIconDocksInATrayThatStartsLaterAndThePanelComesBackWhenTheTrayGoes) {
    ASSERT_NO_FATAL_FAILURE(startWithoutATray());
    EXPECT_FALSE(iconDocked());
    screenshot(QStringLiteral("no-tray-panel-window.png"));

    // As a login item meets a desktop panel that starts after it.
    ASSERT_NO_FATAL_FAILURE(startTrayer());
    EXPECT_TRUE(waitWhilePolling([&] { return iconDocked(); }, 20000)) << "the icon never docked in the late tray";
    screenshot(QStringLiteral("late-tray-icon-docked.png"));

    // The panel window closed while a tray is there only hides: the icon still opens it.
    EXPECT_EQ(run(QStringLiteral("wmctrl"), {QStringLiteral("-F"), QStringLiteral("-c"), QStringLiteral("Skarvo")}).exitCode, 0);
    EXPECT_TRUE(waitWhilePolling([&] { return !panelWindowShown(); }, 10000)) << "the panel window did not close";
    EXPECT_EQ(program_.state(), QProcess::Running);
    EXPECT_EQ(listenersOf(program_.processId()), 1);

    // The tray goes: the panel is a window on screen again, so the host is never invisible.
    trayer_.terminate();
    ASSERT_TRUE(trayer_.waitForFinished(10000));
    EXPECT_TRUE(waitWhilePolling([&] { return panelWindowShown(); }, 20000)) << "no window after the tray went";
    screenshot(QStringLiteral("tray-gone-panel-window.png"));
    EXPECT_EQ(program_.state(), QProcess::Running);
}

// The title bar with its close button is how one quits without a tray: the window lies inside
// the work area with its frame, the title bar included.
TEST_F(TrayProgramOnItsOwnDesktop, ThePanelWindowWithoutATrayLiesInsideTheWorkAreaWithItsFrame) {
    ASSERT_NO_FATAL_FAILURE(startWithoutATray());
    const std::optional<QRect> area = workArea();
    ASSERT_TRUE(area.has_value()) << "no work area on the test desktop";
    std::optional<QRect> frame;
    EXPECT_TRUE(waitWhilePolling(
        [&] {
            frame = panelFrame();
            return frame && area->contains(*frame);
        },
        10000))
        << "the frame " << (frame ? QStringLiteral("%1,%2 %3x%4").arg(frame->x()).arg(frame->y()).arg(frame->width())
                                        .arg(frame->height()).toStdString()
                                  : std::string("(none)"))
        << " is not inside the work area " << area->width() << "x" << area->height();
    screenshot(QStringLiteral("no-tray-panel-window-framed.png"));
}

TEST_F(TrayProgramOnItsOwnDesktop, ClosingThePanelWindowWithNoTrayEndsTheHost) {
    ASSERT_NO_FATAL_FAILURE(startWithoutATray());
    const qint64 pid = program_.processId();
    // What the title bar's close button does: the window manager asks the window to close.
    EXPECT_EQ(run(QStringLiteral("wmctrl"), {QStringLiteral("-F"), QStringLiteral("-c"), QStringLiteral("Skarvo")}).exitCode, 0);
    ASSERT_TRUE(program_.waitForFinished(20000)) << "the host kept running with nothing on screen";
    const QString errors = QString::fromUtf8(program_.readAllStandardError());
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(program_.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(listenersOf(pid), 0);
    EXPECT_TRUE(errors.contains(QStringLiteral("no tray; quitting"))) << errors.toStdString();
}

TEST_F(TrayProgramOnItsOwnDesktop, LinesToTheJournalCarryTheirPriorityAndOthersDoNot) {
    struct Case {
        const char* name;
        bool journalNamesTheStream;
    };
    for (const Case& c : {Case{"journal", true}, Case{"redirected since", false}}) {
        SCOPED_TRACE(c.name);
        const QString errors = home_.filePath(QStringLiteral("stderr-%1").arg(c.journalNamesTheStream));
        QFile created(errors);
        ASSERT_TRUE(created.open(QIODevice::WriteOnly));
        created.close();
        struct stat status {};
        ASSERT_EQ(::stat(errors.toLocal8Bit().constData(), &status), 0);
        QProcessEnvironment environment = environment_;
        // systemd names the stream it connected by device and inode; a program whose standard
        // error went elsewhere since sees another file.
        environment.insert(QStringLiteral("JOURNAL_STREAM"),
                           QStringLiteral("%1:%2").arg(status.st_dev).arg(status.st_ino + (c.journalNamesTheStream ? 0 : 1)));
        program_.setStandardErrorFile(errors, QIODevice::Truncate);
        ASSERT_NO_FATAL_FAILURE(startWithoutATray(environment));
        EXPECT_EQ(run(QStringLiteral("wmctrl"), {QStringLiteral("-F"), QStringLiteral("-c"), QStringLiteral("Skarvo")}).exitCode, 0);
        ASSERT_TRUE(program_.waitForFinished(20000));
        const QStringList lines = nonEmptyLines(QString::fromUtf8(fileBytes(errors)));
        ASSERT_FALSE(lines.isEmpty());
        const QString prefix = c.journalNamesTheStream ? QStringLiteral("<6>skarvo[") : QStringLiteral("skarvo[");
        EXPECT_TRUE(lines.contains(prefix + QStringLiteral("app] info: the panel window was closed and there is no tray; quitting")))
            << lines.join(QLatin1Char('\n')).toStdString();
        for (const QString& line : lines) {
            // Lines of other libraries (Qt's own) may come too; every line of the host's has its prefix.
            if (line.contains(QStringLiteral("skarvo["))) {
                EXPECT_TRUE(line.contains(QRegularExpression(c.journalNamesTheStream ? QStringLiteral("^<[367]>skarvo\\[")
                                                                                     : QStringLiteral("^skarvo\\["))))
                    << line.toStdString();
            }
        }
    }
}

} // namespace
} // namespace skarvo
