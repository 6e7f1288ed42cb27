// The formatted reader on arbitrary text: the formats the program's loaders
// use, applied in turn until the input ends.  Nothing may read or write past
// its buffer, and every call must move on or stop.
#include <cstddef>
#include <cstdint>

#include "resources/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks where in the list of formats to start.
    const unsigned start = data[0];
    Stream* s = stream_open_memory(data + 1, size - 1, 0);
    if (!s) return 0;
    int i1, i2, n;
    short sh;
    float f1, f2, f3, f4;
    double d;
    long double ld;
    char word[16], line[256], hash[2], chars[4];
    for (unsigned round = 0; round < 4 * size + 16; round++) {
        int r;
        switch ((start + round) % 12) {
            case 0: r = stream_scanf(s, " %1[#]%*[^\n]", hash); break;
            case 1: r = stream_scanf(s, "%d %d", &i1, &i2); break;
            case 2: r = stream_scanf(s, "%f %f %f %n", &f1, &f2, &f3, &n); break;
            case 3: r = stream_scanf(s, "%15s", word); break;
            case 4: r = stream_scanf(s, " [ %f %f %f ] %f ", &f1, &f2, &f3, &f4); break;
            case 5: r = stream_scanf(s, "ZN%d", &i1); break;
            case 6: r = stream_scanf(s, "%i %x %o %hd", &i1, &i2, &n, &sh); break;
            case 7: r = stream_scanf(s, "%255[^\n]", line); break;
            case 8: r = stream_scanf(s, "%3c%n", chars, &n); break;
            case 9: r = stream_scanf(s, "%lf %Lf", &d, &ld); break;
            case 10: r = stream_scanf(s, "width %d height %d%%", &i1, &i2); break;
            default: r = stream_scanf(s, "%*s %15[a-z0-9-]", word); break;
        }
        if (r < 0) break;
        // Without progress from a round, take one byte so the loop ends.
        if (r == 0) stream_getc(s);
    }
    stream_close(s);
    return 0;
}
