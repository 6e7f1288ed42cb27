// Rutline: the program's entry point.
#include "game/main_loop.h"

int main(int argc, char** argv) {
    return main_run(argc, argv);
}
