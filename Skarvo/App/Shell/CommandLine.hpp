// CommandLine.hpp
//
// The program's options, read with QCommandLineParser the way Linux programs answer them:
// --help and --version print and end with status 0, an unknown option or an argument the program
// takes none of is an error on standard error with status 2. Nothing else is started for them.
#pragma once

#include <QStringList>

#include <optional>
#include <string>

namespace skarvo {

struct CommandLineAnswer {
    int status = 0;
    std::string output; // for standard output
    std::string errors; // for standard error
};

// Nothing when the application should run; otherwise what to print and the exit status. Needs a
// QCoreApplication (for the program's name and version in the texts).
std::optional<CommandLineAnswer> answerCommandLine(const QStringList& arguments);

} // namespace skarvo
