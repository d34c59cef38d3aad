// TrayProgramEndToEndTests.cpp
//
// The `skarvo` program as a user starts it from a terminal: its options answer without starting
// anything, and a second start in the same session, with a session bus or without one (the lock
// file in the runtime folder), shows the first copy's panel, prints one line and ends with status
// 0, leaving one listener, one advertisement and the settings file as they were. The screenshots
// are kept under the build folder for people to look at.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include "TrayTestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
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
        {{QStringLiteral("--help")}, 0, "^Usage: .*skarvo \\[options\\]\\n[\\s\\S]*-h, --help[\\s\\S]*-v, --version", ""},
        {{QStringLiteral("-h")}, 0, "^Usage: ", ""},
        {{QStringLiteral("--version")}, 0, "^skarvo \\d+\\.\\d+\\.\\d+\\n$", ""},
        {{QStringLiteral("--bogus")}, 2, "", "^skarvo: Unknown option 'bogus'\\.\\nTry 'skarvo --help'"},
        {{QStringLiteral("--help"), QStringLiteral("--bogus")}, 2, "", "Unknown option 'bogus'"},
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

enum class SessionChannel { lockFile, sessionBus };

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

    void secondStartShowsTheFirstsPanel(SessionChannel channel) {
        const char* name = channel == SessionChannel::sessionBus ? "session-bus" : "lock-file";
        if (channel == SessionChannel::sessionBus) {
            ASSERT_NO_FATAL_FAILURE(startSessionBus());
        }
        first_.setProcessEnvironment(environment_);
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

        const ProgramRun second = runToItsEnd(skarvoProgram(), {}, environment_);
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
        const bool lockFileUsed = QFile::exists(runtime_ + QStringLiteral("/org.skarvo.Skarvo.lock"));
        EXPECT_EQ(lockFileUsed, channel == SessionChannel::lockFile);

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

TEST_F(TrayProgramEndToEnd, ASecondStartWithoutASessionBusShowsTheFirstsPanelAndStartsNothing) {
    secondStartShowsTheFirstsPanel(SessionChannel::lockFile);
}

TEST_F(TrayProgramEndToEnd, ASecondStartOnTheSessionBusShowsTheFirstsPanelAndStartsNothing) {
    secondStartShowsTheFirstsPanel(SessionChannel::sessionBus);
}

} // namespace
} // namespace skarvo
