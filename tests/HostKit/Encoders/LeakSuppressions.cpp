// LeakSuppressions.cpp
//
// libx265 keeps allocations made while an encoder opens (shared tables and pools that only a
// process-wide cleanup frees, which a host that may open another encoder never calls); the leak
// checker would report them at the exit of the encoder tests. Our own encoder objects are
// allocated outside the library, so a leak of one is still reported.

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
