// Rutline: the program's entry point.
#include "editor/editor.h"
#include "game/main_loop.h"

int main(int argc, char** argv) {
    editor_install();
    return main_run(argc, argv);
}
