// main.cpp
//
// The tray application's entry: refuses to start without an X display (one line, exit 1), then
// runs the application shell until the user quits or the process is asked to terminate.

#include "Skarvo/App/Shell/AppShell.hpp"
#include "Skarvo/App/Shell/DisplayCheck.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    if (const auto reason = skarvo::missingDisplayReason()) {
        std::fprintf(stderr, "skarvo: %s\n", reason->c_str());
        return 1;
    }
    return skarvo::runApplication(argc, argv);
}
