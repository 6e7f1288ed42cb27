// Rutline: the program's entry point.  Start-up, the main loop and shutdown
// arrive with the main program; until then this only says so.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "Rutline: the game cannot start yet; only its libraries and tests are built.\n");
    return 1;
}
