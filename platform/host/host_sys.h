// Host layer: folders, desktop, runtime rand(), clock and message box, in
// place of the operating system services the program was written against.
#pragma once
#include <cstddef>
#include <cstdint>

// The user folder "$XDG_DATA_HOME/Rutline/", else "~/.local/share/Rutline/",
// written into buf with its trailing '/'.  It is not created.  1, or 0 when
// it cannot be determined or does not fit.
int host_user_dir(char* buf, size_t size);
// The folder of the running executable's real path, with a trailing '/'.
int host_program_dir(char* buf, size_t size);
// Shows a folder in the desktop: runs "xdg-open" with the path as its one
// argument, without a shell, and does not wait for the desktop.  1 when started.
int host_open_folder(const char* path);

// The C runtime's rand(): 0..32767 (HOST_RAND_MAX), seeded with host_srand.
inline constexpr int HOST_RAND_MAX = 32767;
int host_rand(void);
void host_srand(unsigned seed);

// SIGINT, SIGTERM and SIGHUP become a request to quit, which the program
// reads with host_quit_signal() at a point where it can end in order; a
// second one ends the process at once (exit code 128 + its number).
void host_catch_quit_signals(void);
// The number of the first of those signals, 0 while none came.
int host_quit_signal(void);

// Milliseconds of a monotonic clock, wrapping at 2^32.
uint32_t host_time_ms(void);

// A modal message box when a display is there; the text always goes to
// standard error as well.
void host_message_box(const char* title, const char* text);
