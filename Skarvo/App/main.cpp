// main.cpp
//
// The tray application's entry: answers --help, --version and wrong options without starting
// anything, refuses to start without an X display (one line, exit 1), then runs the application
// shell until the user quits or the process is asked to terminate.

#include "Skarvo/App/Shell/AppShell.hpp"
#include "Skarvo/App/Shell/CommandLine.hpp"
#include "Skarvo/App/Shell/DisplayCheck.hpp"
#include "HostKit/System/SessionBusAddress.hpp"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // Before any thread: without a session bus, no library of the program starts one of its own.
    skarvo::SessionBusAddress::preventAutolaunch();
    {
        // A plain core application reads the options: it needs no display, and goes before the
        // GUI application is made.
        QCoreApplication::setApplicationName(QStringLiteral("skarvo"));
        QCoreApplication::setApplicationVersion(QStringLiteral(SKARVO_APP_VERSION));
        const QCoreApplication options(argc, argv);
        if (const auto answer = skarvo::answerCommandLine(QCoreApplication::arguments())) {
            std::fputs(answer->output.c_str(), stdout);
            std::fputs(answer->errors.c_str(), stderr);
            return answer->status;
        }
    }
    if (const auto reason = skarvo::missingDisplayReason()) {
        std::fprintf(stderr, "skarvo: %s\n", reason->c_str());
        return 1;
    }
    return skarvo::runApplication(argc, argv);
}
