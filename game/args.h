// The command line: long options with two dashes, each value as the next
// argument or after "=", "--" ending the options, and at most one file
// argument naming a demo to play.  Options set the args_ globals below, some
// config_ values (game/config.h) and main's own values (game/main_loop.h).
#pragma once
#include "race/race.h"
#include "race/roost.h"

// The cursor over the arguments.
struct ArgCursor {
    int left;          // arguments not yet taken
    char** next;       // the next argument
    int dashdash_seen; // 1 once a lone "--" was taken: no option matches after it
};

extern int args_fugly;            // --fugly: flat shading, no sky box, untextured terrain
extern int args_learn_lines;      // 0 with --nolearn: learned lines are not written back
extern int args_rotate_lineup;    // --rotate-lineup: places "Start" rotates the gate rows by
extern int args_editor;           // --editor
// args_lod_bias and args_no_vertex_arrays live with the meshes (resources/mesh.h),
// args_debug, args_practice and args_demo_file with the race (race/race.h),
// args_roost_frequency and args_erode with the roost (race/roost.h).

// Tries option name ("--width") on the next argument.  value is null for a
// flag; for a value option it receives the value (null when the option was
// the last argument).  1 when the argument was taken as this option.
int args_match(ArgCursor* cursor, const char* name, const char** value);

// Reads the whole command line.  Returns -1 when the program goes on, or the
// exit code it must end with: 1 after an error (its message printed on
// standard error), 0 after --open-home.
int args_parse(int argc, char** argv);

// Every args_ value back to its default (for tests).
void args_reset(void);
