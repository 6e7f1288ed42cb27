// The program's own scanf over a Stream.  It follows the platform scanf's
// directive language with its own rules for the end of input and for what
// stays unread: the byte that ended a directive waits in the stream's
// pushback, so a literal that does not match leaves the stream where it was.
//
// Differences from the C library worth knowing when writing a format:
//   - %c skips blanks first, like %d;
//   - a literal met by the end of input returns -1 only when it is the very
//     first byte of the format, otherwise the count so far;
//   - a number that runs into the end of input (no blank after it) is -1;
//   - %d, %i, %o and %x store an int (a short with 'h'), also with 'l';
//   - %f stores a float, a double with 'l', a long double with "ll", 'L' or 'q'.
#pragma once
#include <cstdarg>

#include "resources/stream.h"

// Returns the number of assignments made, or -1 under the end-of-input rules.
int stream_scanf(Stream* s, const char* fmt, ...);
int stream_vscanf(Stream* s, const char* fmt, va_list ap);

// Conversion flags handed to stream_scan_int.
inline constexpr int SCAN_NO_ASSIGN = 1;  // '*'
inline constexpr int SCAN_SHORT = 2;      // 'h'

// The integer conversion behind %d, %i, %o and %x (base 10, 0, 8, 16).  A
// width of 0 means no limit.  1 on success (stored through the next
// argument unless SCAN_NO_ASSIGN), 0 on a matching failure, -1 at the end
// of input.  The stream must be at the number (blanks already skipped).
int stream_scan_int(Stream* s, va_list* ap, int base, int width, int flags);
