// CommandLine.cpp

#include "Skarvo/App/Shell/CommandLine.hpp"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace skarvo {

namespace {

constexpr int kUsageErrorStatus = 2;

} // namespace

std::optional<CommandLineAnswer> answerCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves this computer's windows to a paired phone on the same network. The icon in the "
                       "system tray opens the panel; without a tray the panel opens as a window. A second start "
                       "in the same session shows the running copy's panel.\n\n"
                       "Environment: SKARVO_LOG=debug|info|error|off chooses how much is logged to standard "
                       "error (info by default)."));
    // Qt's own help option would also offer --help-all with Qt's options, which this program does
    // not take.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QString program = QCoreApplication::applicationName();
    if (!parser.parse(arguments)) {
        // Qt names an unknown option without its dashes; it is said as it was typed.
        const QStringList unknown = parser.unknownOptionNames();
        const QString error =
            unknown.isEmpty() ? parser.errorText()
                              : QStringLiteral("unknown option %1%2")
                                    .arg(unknown.constFirst().size() == 1 ? QStringLiteral("-") : QStringLiteral("--"),
                                         unknown.constFirst());
        return CommandLineAnswer{kUsageErrorStatus, {},
                                 (program + QStringLiteral(": ") + error + QStringLiteral("\nTry '") + program +
                                  QStringLiteral(" --help' for more information.\n"))
                                     .toStdString()};
    }
    if (parser.isSet(help)) {
        // Qt's usage line names the program as it was started, a full path when started from the
        // menu or by its path; the program's plain name is what one types.
        QString text = parser.helpText();
        const qsizetype firstLineEnd = text.indexOf(QLatin1Char('\n'));
        text = QStringLiteral("Usage: %1 [options]").arg(program) + (firstLineEnd < 0 ? QString() : text.mid(firstLineEnd));
        return CommandLineAnswer{0, text.toStdString(), {}};
    }
    if (parser.isSet(version)) {
        return CommandLineAnswer{0, (program + QStringLiteral(" ") + QCoreApplication::applicationVersion() +
                                     QStringLiteral("\n")).toStdString(), {}};
    }
    if (!parser.positionalArguments().isEmpty()) {
        return CommandLineAnswer{kUsageErrorStatus, {},
                                 (program + QStringLiteral(": takes no arguments, got '") +
                                  parser.positionalArguments().constFirst() + QStringLiteral("'\nTry '") + program +
                                  QStringLiteral(" --help' for more information.\n"))
                                     .toStdString()};
    }
    return std::nullopt;
}

} // namespace skarvo
