// main.cpp — skarvo-phone, a command-line phone for checking a Skarvo host.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argv;
    if (argc < 2) {
        std::fprintf(stderr, "usage: skarvo-phone <command> ...\n");
        return 2;
    }
    std::fprintf(stderr, "skarvo-phone: no commands yet\n");
    return 2;
}
