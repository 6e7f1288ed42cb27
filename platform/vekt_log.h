// VEKT: the platform library's small services. Its own log file (VEKT_LOGFILE),
// its options (VEKT_OPTIONS), the error line, mutexes, the library clock, a
// growable array and the message box.
#pragma once
#include <cstddef>
#include <cstdint>

#define VEKT_PRINTF(a, b) __attribute__((format(printf, a, b)))

// Writes one entry "[h:mm:ss.hh] text" when a log file is open and flushes it.
// Returns the flush result (0 when written, also 0 when no log is kept).
int vekt_log(const char* fmt, ...) VEKT_PRINTF(1, 2);
// The entry "Error: %s\n"; the library's error texts end in "\n" themselves.
void vekt_error(const char* text);

// "[name:yes]"/"[name:on]" -> 1, "[name:no]"/"[name:off]" -> 0, absent -> def;
// anything else logs "unrecognized setting for NAME" and gives def.
int vekt_option_bool(const char* name, int def);
// "[name:-12abc]" -> -12; no digits: logged and def.
int vekt_option_int(const char* name, int def);

// Library time: seconds and microseconds of the millisecond clock. Returns 1.
int vekt_time(int* sec, int* usec);
// The millisecond clock itself (arbitrary start, wraps as an unsigned 32-bit count).
uint32_t vekt_time_ms();
// The library time of a millisecond count: usec is always a multiple of 1000.
void vekt_time_from_ms(uint32_t ms, int* sec, int* usec);
// 1 when (sec_a, usec_a) is later than (sec_b, usec_b).
int vekt_time_later(int sec_a, int usec_a, int sec_b, int usec_b);
// The log prefix "[%d:%02d:%02d.%02d] " of a library time, into buf.
void vekt_log_prefix(char* buf, size_t size, int sec, int usec);

// Plain exclusive locks; none (nullptr) when one cannot be made.
struct VektMutexRec;
typedef VektMutexRec* VektMutex;
VektMutex vekt_mutex_create();
void vekt_mutex_destroy(VektMutex m);
// Waits without time limit; 1 when acquired, 0 for no mutex.
int vekt_mutex_lock(VektMutex m);
void vekt_mutex_unlock(VektMutex m);
// Takes the mutex only when that needs no wait; 1 when taken.
int vekt_mutex_try_lock(VektMutex m);

// Growable array of fixed-size elements.
struct VektArray {
    void* items;
    size_t capacity;  // elements
    size_t count;
    size_t size;      // bytes per element
};
// An empty array of elements of elem_size bytes with room for capacity of them
// (0 is allowed: the first append makes room for 16).
int vekt_array_init(VektArray* a, size_t elem_size, size_t capacity);
// Appends a copy of element, or a zero-filled element for nullptr; a full array
// doubles first. 0 when memory cannot be grown (the array is unchanged).
int vekt_array_append(VektArray* a, const void* element);
// Gives back the room beyond count.
void vekt_array_shrink(VektArray* a);
void vekt_array_free(VektArray* a);

// Formats into 1024 bytes (at most 1023 characters) and shows a modal box with
// one OK button; the text also goes to standard error. Returns when closed.
void vekt_message_box(const char* title, const char* fmt, ...) VEKT_PRINTF(2, 3);
// The text vekt_message_box would show for these arguments (for checks).
void vekt_message_format(char* buf1024, const char* fmt, ...) VEKT_PRINTF(2, 3);

// For tests: forget the log file and the options text so that the next call
// looks at the environment again (normally each is read once per process).
void vekt_log_reset();
void vekt_options_reset();
