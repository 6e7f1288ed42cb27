// Formatted reading over a Stream.  Every byte comes through stream_getc;
// looking at a byte without taking it leaves it in the stream's pushback
// (stream_peek), and taking a looked-at byte clears the slot again.  A call
// therefore always ends with the first byte it did not use waiting.
#include "resources/scan.h"

#include <cstdint>
#include <limits>

namespace {

// The same six bytes as isspace in the "C" locale, whatever locale the program has set.
bool scan_is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Takes the byte that stream_peek just left waiting.
void scan_take(Stream* s) { stream_getc(s); }

// Skips blanks; returns the first other byte (waiting), or -1 at the end.
int scan_skip_blanks(Stream* s) {
    for (;;) {
        int c = stream_peek(s);
        if (c < 0 || !scan_is_blank(c)) return c;
        scan_take(s);
    }
}

// Value of a digit or letter ('a'/'A' = 10 ... 'z'/'Z' = 35), -1 for others.
int scan_digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}

// Only %f looks at the size; integer conversions choose between short and int by SCAN_SHORT.
enum ScanSize { SCAN_SIZE_DEFAULT, SCAN_SIZE_LONG, SCAN_SIZE_LONG_DOUBLE };

// Exponents are kept far inside int; anything beyond this is already zero
// or infinity in extended precision.
constexpr int64_t SCAN_EXP_LIMIT = 1000000;

// Applied after every digit, so the next e * 10 + 9 stays near ten million and a long run of
// digits cannot overflow.
int64_t scan_clamp_exp(int64_t e) {
    if (e > SCAN_EXP_LIMIT) return SCAN_EXP_LIMIT;
    if (e < -SCAN_EXP_LIMIT) return -SCAN_EXP_LIMIT;
    return e;
}

// 10^e for e >= 0 as the product of 10^(2^k) for the set bits of e; bits
// from 8192 on multiply by infinity.
long double scan_pow10(int64_t e) {
    // For e = 5 (binary 101) the product takes 10^1 and 10^4; step is squared once per bit, set or
    // not.
    long double p = 1.0L;
    long double step = 10.0L;
    for (int bit = 0; e != 0; bit++, e >>= 1) {
        if (bit > 12) return std::numeric_limits<long double>::infinity();
        if (e & 1) p *= step;
        step *= step;
    }
    return p;
}

// %f.  width 0 = no limit (the bytes of sign, mantissa and exponent count).
int scan_float(Stream* s, va_list* ap, int width, int size, bool assign) {
    // The int64 maximum stands for "no limit", so the loops below need only one test of left.
    int64_t left = width > 0 ? width : std::numeric_limits<int64_t>::max();
    bool negative = false;
    int c = stream_peek(s);
    // The end of the stream gives -1 wherever a byte is still wanted, even after digits: "12" with
    // nothing behind it fails unless the width stops the reading first.
    if (c < 0) return -1;
    if (left > 0 && (c == '-' || c == '+')) {
        negative = c == '-';
        scan_take(s);
        left--;
    }
    long double mantissa = 0.0L;
    int64_t exp10 = 0;
    bool seen = false, fraction = false;
    for (;;) {
        if (left == 0) break;
        c = stream_peek(s);
        if (c < 0) return -1;
        if (c >= '0' && c <= '9') {
            mantissa = mantissa * 10.0L + (c - '0');
            // The mantissa gathers all digits as one whole number, and each digit behind the point
            // lowers the power by one: "2.5" becomes 25 and -1.
            if (fraction) exp10 = scan_clamp_exp(exp10 - 1);
        } else if (c == '.') {
            fraction = true;
        } else if (c == 'e' || c == 'E') {
            // The letter is taken for good, as later bytes need the single pushback slot. An
            // exponent without digits counts as 0, so "2e" before a blank reads as 2.
            scan_take(s);
            left--;
            bool exp_negative = false;
            int64_t e = 0;
            if (left > 0) {
                c = stream_peek(s);
                if (c < 0) return -1;
                if (c == '-' || c == '+') {
                    exp_negative = c == '-';
                    scan_take(s);
                    left--;
                }
            }
            while (left > 0) {
                c = stream_peek(s);
                if (c < 0) return -1;
                if (c < '0' || c > '9') break;
                e = scan_clamp_exp(e * 10 + (c - '0'));
                scan_take(s);
                left--;
            }
            // The written exponent adds to the one from the fraction: "2.5e3" has -1 + 3 = 2, and
            // 25 * 10^2 = 2500.
            exp10 = scan_clamp_exp(exp10 + (exp_negative ? -e : e));
            break;
        } else {
            break;
        }
        seen = true;
        scan_take(s);
        left--;
    }
    // Nothing is stored and no argument is used up; a sign or exponent already taken is not given
    // back.
    if (!seen) return 0;
    long double value;
    if (mantissa == 0.0L) {
        value = 0.0L;  // 0 times an infinite power would be NaN
    } else if (exp10 >= 0) {
        value = mantissa * scan_pow10(exp10);
    } else {
        // A hugely negative exponent makes the power infinite and its reciprocal 0, so the value
        // ends as 0.
        value = mantissa * (1.0L / scan_pow10(-exp10));
    }
    if (negative) value = -value;
    if (assign) {
        // The argument is fetched by the size in the format, so the caller's pointer must have
        // exactly that type.
        if (size == SCAN_SIZE_LONG_DOUBLE) *va_arg(*ap, long double*) = value;
        else if (size == SCAN_SIZE_LONG) *va_arg(*ap, double*) = static_cast<double>(value);
        else *va_arg(*ap, float*) = static_cast<float>(value);
    }
    return 1;
}

// %c: exactly width bytes (default 1), no zero byte.
int scan_chars(Stream* s, va_list* ap, int width, bool assign) {
    // The destination is fetched once, before any byte is read; with '*' the bytes are still taken
    // but no argument is.
    char* out = assign ? va_arg(*ap, char*) : nullptr;
    size_t n = width > 0 ? static_cast<size_t>(width) : 1;
    for (size_t i = 0; i < n; i++) {
        int c = stream_getc(s);
        if (c < 0) return -1;
        if (out) out[i] = static_cast<char>(c);
    }
    return 1;
}

// The byte set of a %[ directive: p points behind the '['.  Returns the
// position behind the closing ']', or nullptr when the format has none.
const char* scan_parse_set(const char* p, bool member[256]) {
    bool invert = false;
    if (*p == '^') {
        invert = true;
        p++;
    }
    bool in[256] = {};
    const char* first = p;
    for (;;) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == 0) return nullptr;
        // A ']' directly behind '[' or '[^' is a member, not the end: "[]x]" holds ']' and 'x'.
        if (c == ']' && p != first) break;
        // A '-' makes a range only between two bytes; as the last one before ']' it stands for
        // itself. A range whose end lies below its start adds nothing.
        if (p[1] == '-' && p[2] != ']' && p[2] != '\0') {
            unsigned char hi = static_cast<unsigned char>(p[2]);
            for (int v = c; v <= hi; v++) in[v] = true;
            p += 3;
        } else {
            in[c] = true;
            p++;
        }
    }
    // With invert set, in[v] != true flips every entry, so "[^x]" also accepts blanks, line ends
    // and the zero byte.
    for (int v = 0; v < 256; v++) member[v] = in[v] != invert;
    return p + 1;
}

// Bytes of a set, at most width (0: no limit), then a zero byte; 0 when
// none matched.  %s is the set of every non-blank byte.
int scan_set(Stream* s, va_list* ap, int width, bool assign, const bool member[256]) {
    // The buffer needs room for width bytes and the closing zero byte.
    char* out = assign ? va_arg(*ap, char*) : nullptr;
    size_t stored = 0;
    int result = 1;
    for (;;) {
        if (width > 0 && stored >= static_cast<size_t>(width)) break;
        int c = stream_peek(s);
        // Bytes stored before the end stay in the buffer and get their zero byte, though the
        // conversion reports -1.
        if (c < 0) { result = -1; break; }
        if (!member[c]) break;
        scan_take(s);
        if (out) out[stored] = static_cast<char>(c);
        stored++;
    }
    if (out) out[stored] = '\0';
    if (result == 1 && stored == 0) return 0;
    return result;
}

int scan_string(Stream* s, va_list* ap, int width, bool assign) {
    // The table is built on the first call and shared by all later ones.
    static const bool* non_blank = [] {
        static bool set[256];
        for (int v = 0; v < 256; v++) set[v] = !scan_is_blank(v);
        return set;
    }();
    return scan_set(s, ap, width, assign, non_blank);
}

}  // namespace

// Returns 1 for a number, 0 when no digit fits and -1 when the stream ends while a byte is still
// wanted. Leading blanks are not skipped here; stream_vscanf does that first. Base 0 takes the
// base from the prefix: "0x1f" is 31, "017" is 15, "17" is 17.
int stream_scan_int(Stream* s, va_list* ap, int base, int width, int flags) {
    int64_t left = width > 0 ? width : 1000000;
    bool negative = false;
    bool digit_seen = false;
    int c = stream_peek(s);
    if (c < 0) return -1;
    if (c == '-' || c == '+') {
        negative = c == '-';
        scan_take(s);
        left--;
    }
    if (base == 0) {
        if (left <= 0) return 0;
        c = stream_peek(s);
        if (c < 0) return -1;
        if (c >= '1' && c <= '9') {
            base = 10;
        } else if (c == '0') {
            scan_take(s);
            left--;
            // A lone "0" is a complete number, so the zero already counts as a digit.
            digit_seen = true;
            base = 8;
            if (left > 0) {
                c = stream_peek(s);
                if (c == 'x' || c == 'X') {
                    scan_take(s);
                    left--;
                    base = 16;
                    // Behind "0x" at least one hexadecimal digit must follow; the zero of the
                    // prefix no longer counts.
                    digit_seen = false;
                }
            }
        } else {
            return 0;
        }
    }
    uint32_t value = 0;
    while (left > 0) {
        c = stream_peek(s);
        if (c < 0) return -1;
        int d = scan_digit_value(c);
        if (d < 0 || d >= base) break;
        scan_take(s);
        left--;
        // Unsigned arithmetic wraps modulo 2^32 instead of overflowing: "4294967295" is stored as
        // -1.
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
        digit_seen = true;
    }
    if (!digit_seen) return 0;
    if (negative) value = 0u - value;
    if (!(flags & SCAN_NO_ASSIGN)) {
        if (flags & SCAN_SHORT) *va_arg(*ap, short*) = static_cast<short>(static_cast<uint16_t>(value));
        else *va_arg(*ap, int*) = static_cast<int>(value);
    }
    return 1;
}

int stream_vscanf(Stream* s, const char* fmt, va_list args) {
    // A va_list parameter may have decayed to a pointer, so its address would have the wrong type.
    // The local copy can be passed as va_list*, and each helper then moves the same argument
    // position on.
    va_list ap;
    va_copy(ap, args);
    // The position at entry, from which %n counts the bytes taken.
    const uint64_t start = stream_tell(s);
    int count = 0;
    int result;
    const char* p = fmt;
    for (;;) {
        unsigned char f = static_cast<unsigned char>(*p);
        if (f == 0) { result = count; break; }
        if (scan_is_blank(f)) {
            scan_skip_blanks(s);
            p++;
            continue;
        }
        if (f != '%') {
            int c = stream_peek(s);
            // An end at the very first format byte is -1; later on it returns the conversions
            // stored so far.
            if (c < 0) { result = p == fmt ? -1 : count; break; }
            if (c != f) { result = count; break; }
            scan_take(s);
            p++;
            continue;
        }
        // A conversion: width, '*' and size letters in any order, then the letter.
        p++;
        int width = 0;
        bool assign = true;
        bool is_short = false;
        int size = SCAN_SIZE_DEFAULT;
        for (;; p++) {
            if (*p >= '0' && *p <= '9') {
                // The test caps the width at 999999999, which still fits an int; further digits
                // are dropped.
                if (width < 100000000) width = width * 10 + (*p - '0');
            } else if (*p == '*') {
                assign = false;
            } else if (*p == 'h') {
                is_short = true;
            } else if (*p == 'l') {
                // One 'l' selects double and a second one long double.
                size = size == SCAN_SIZE_DEFAULT ? SCAN_SIZE_LONG : SCAN_SIZE_LONG_DOUBLE;
            } else if (*p == 'L' || *p == 'q') {
                size = SCAN_SIZE_LONG_DOUBLE;
            } else {
                break;
            }
        }
        char letter = *p;
        if (letter == '\0') { result = count; break; }
        p++;
        int r;
        if (letter == '%') {
            int c = stream_peek(s);
            if (c < 0) { result = -1; break; }
            if (c != '%') { result = count; break; }
            scan_take(s);
            continue;
        }
        // %n reads nothing, skips no blanks and does not add to the count.
        if (letter == 'n') {
            if (assign) {
                uint64_t taken = stream_tell(s) - start;
                if (is_short) *va_arg(ap, short*) = static_cast<short>(taken);
                else *va_arg(ap, int*) = static_cast<int>(taken);
            }
            continue;
        }
        if (letter == '[') {
            bool member[256];
            const char* behind = scan_parse_set(p, member);
            if (!behind) { result = count; break; }
            p = behind;
            // Unlike the letters below, a set skips no blanks first, so a blank can be matched or
            // can end it at once.
            r = scan_set(s, &ap, width, assign, member);
        } else {
            bool known = letter == 'd' || letter == 'i' || letter == 'o' || letter == 'x' ||
                         letter == 'X' || letter == 'f' || letter == 's' || letter == 'c';
            if (!known) { result = count; break; }
            // This covers %c too, so it gets the first byte that is not blank.
            if (scan_skip_blanks(s) < 0) { result = -1; break; }
            int flags = (assign ? 0 : SCAN_NO_ASSIGN) | (is_short ? SCAN_SHORT : 0);
            switch (letter) {
                case 'd': r = stream_scan_int(s, &ap, 10, width, flags); break;
                case 'i': r = stream_scan_int(s, &ap, 0, width, flags); break;
                case 'o': r = stream_scan_int(s, &ap, 8, width, flags); break;
                case 'x':
                case 'X': r = stream_scan_int(s, &ap, 16, width, flags); break;
                case 'f': r = scan_float(s, &ap, width, size, assign); break;
                case 's': r = scan_string(s, &ap, width, assign); break;
                default: r = scan_chars(s, &ap, width, assign); break;
            }
        }
        // The end of the stream outweighs earlier successes: -1 is returned even when some
        // arguments were already stored, while a mismatch returns their count.
        if (r < 0) { result = -1; break; }
        if (r == 0) { result = count; break; }
        if (assign) count++;
    }
    va_end(ap);
    return result;
}

int stream_scanf(Stream* s, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = stream_vscanf(s, fmt, ap);
    va_end(ap);
    return r;
}
