// LeakSuppressions.cpp
//
// Allocations that the system libraries under Qt keep for the life of the process (the D-Bus
// connection, font shaping and font configuration caches) and never free; the leak checker would
// report them at every exit of a test that opens a display.

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libfontconfig.so\n"
           "leak:libQt6Gui.so\n"
           "leak:libQt6XcbQpa.so\n"
           "leak:libxcb\n";
}
