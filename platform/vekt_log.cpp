/*
 * These services configure themselves on first use: the first log call reads VEKT_LOGFILE and the
 * first option query reads VEKT_OPTIONS, and both results are kept until reset. Log entries are
 * stamped from the same clock that stamps input events. The mutex calls accept a null mutex, and
 * the array grows by doubling and keeps its contents when memory runs out.
 */
#include "platform/vekt_log.h"

#include "platform/host/host_sys.h"

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

// ---- the clock ----

// Monotonic milliseconds since an arbitrary start, wrapping like a 32-bit counter.
uint32_t vekt_time_ms() { return host_time_ms(); }

// 1234567 ms becomes 1234 s and 567000 us. Even the largest 32-bit count gives 4294967 s, which
// fits an int.
void vekt_time_from_ms(uint32_t ms, int* sec, int* usec) {
    *sec = static_cast<int>(ms / 1000);
    *usec = static_cast<int>(ms % 1000) * 1000;
}

int vekt_time(int* sec, int* usec) {
    vekt_time_from_ms(vekt_time_ms(), sec, usec);
    return 1;
}

// Equal times are not later; the event ring depends on this to keep arrival order.
int vekt_time_later(int sec_a, int usec_a, int sec_b, int usec_b) {
    return sec_a > sec_b || (sec_a == sec_b && usec_a > usec_b);
}

// ---- the log ----

// Threads may log at the same time; the first entries of two threads must
// not both open the file.
static std::atomic<FILE*> vekt_log_file{nullptr};
// Kept apart from the file pointer so that "no log wanted" differs from "not looked yet" and the
// environment is not read again for each entry.
static std::atomic<bool> vekt_log_ready{false};
static std::mutex vekt_log_open_lock;

void vekt_log_prefix(char* buf, size_t size, int sec, int usec) {
    // 3725 s and 250000 us print as "[1:02:05.25] ".
    snprintf(buf, size, "[%d:%02d:%02d.%02d] ", sec / 3600, sec / 60 % 60, sec % 60, usec / 10000);
}

static int vekt_log_write(FILE* f, const char* fmt, va_list ap) {
    int sec, usec;
    char prefix[64];
    vekt_time(&sec, &usec);
    vekt_log_prefix(prefix, sizeof prefix, sec, usec);
    fputs(prefix, f);
    vfprintf(f, fmt, ap);
    return fflush(f);
}

static int vekt_log_write_f(FILE* f, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = vekt_log_write(f, fmt, ap);
    va_end(ap);
    return r;
}

static void vekt_log_open() {
    std::lock_guard<std::mutex> g(vekt_log_open_lock);
    // A second look under the lock: a thread that waited while another opened the file must not
    // open it again.
    if (vekt_log_ready) return;
    const char* value = getenv("VEKT_LOGFILE");
    if (!value) {
        vekt_log_ready = true;
        return;
    }
    const char* name = value;
    const char* mode = "w";
    // ">>" must be tested before ">", which it also starts with. ">>a.log" appends, while ">a.log"
    // and "a.log" both start the file anew.
    if (strncmp(value, ">>", 2) == 0) {
        name = value + 2;
        mode = "a";
    } else if (value[0] == '>') {
        name = value + 1;
    }
    FILE* f = fopen(name, mode);
    if (f) {
        // Written straight to f, because vekt_log would find the log not ready and come back here
        // for the lock this thread already holds.
        vekt_log_write_f(f, "Logfile \"%s\" opened\n", name);
        vekt_log_write_f(f, "VEKT 0.31\n");
        vekt_log_file = f;
    }
    // Set last, so a thread that sees it true also finds the file pointer in place. A failed fopen
    // sets it too and is not retried.
    vekt_log_ready = true;
}

int vekt_log(const char* fmt, ...) {
    if (!vekt_log_ready) vekt_log_open();
    FILE* f = vekt_log_file;
    if (!f) return 0;
    va_list ap;
    va_start(ap, fmt);
    int r = vekt_log_write(f, fmt, ap);
    va_end(ap);
    return r;
}

void vekt_error(const char* text) { vekt_log("Error: %s\n", text); }

void vekt_log_reset() {
    std::lock_guard<std::mutex> g(vekt_log_open_lock);
    if (FILE* f = vekt_log_file.exchange(nullptr)) fclose(f);
    vekt_log_ready = false;
}

// ---- options ----

static std::string vekt_options_text;
static bool vekt_options_read = false;

static const char* vekt_option_find(const char* name) {
    if (!vekt_options_read) {
        const char* env = getenv("VEKT_OPTIONS");
        vekt_options_text = env ? env : "";
        vekt_options_read = true;
    }
    char key[64];
    // The bracket and colon belong to the key, so "sound" does not match "[sound2:". The cut at 60
    // characters keeps the key within its 64 bytes.
    snprintf(key, sizeof key, "[%.60s:", name);
    const char* at = strstr(vekt_options_text.c_str(), key);
    return at ? at + strlen(key) : nullptr;
}

int vekt_option_bool(const char* name, int def) {
    const char* v = vekt_option_find(name);
    if (!v) return def;
    // Comparing the closing bracket as well keeps "[x:yesterday]" from passing as yes.
    if (strncmp(v, "yes]", 4) == 0 || strncmp(v, "on]", 3) == 0) return 1;
    if (strncmp(v, "no]", 3) == 0 || strncmp(v, "off]", 4) == 0) return 0;
    vekt_log("unrecognized setting for %s\n", name);
    return def;
}

int vekt_option_int(const char* name, int def) {
    const char* v = vekt_option_find(name);
    if (!v) return def;
    const char* p = v;
    while (*p == ' ' || *p == '\t') p++;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    if (*p < '0' || *p > '9') {
        vekt_log("unrecognized setting for %s\n", name);
        return def;
    }
    // Too many digits saturate rather than overflow.
    long long n = 0;
    // Once n exceeds INT_MAX further digits are only skipped, so n cannot overflow: "99999999999"
    // stops at 9999999999 and is clamped to 2147483647.
    for (; *p >= '0' && *p <= '9'; p++)
        if (n <= INT_MAX) n = n * 10 + (*p - '0');
    if (neg) n = -n;
    if (n > INT_MAX) n = INT_MAX;
    if (n < INT_MIN) n = INT_MIN;
    return static_cast<int>(n);
}

void vekt_options_reset() {
    vekt_options_text.clear();
    vekt_options_read = false;
}

// ---- mutexes ----

// Owned by one thread at a time and, like the platform's mutexes, taken again
// by the thread that holds it without waiting.
struct VektMutexRec {
    std::recursive_mutex m;
};

VektMutex vekt_mutex_create() { return new (std::nothrow) VektMutexRec; }

void vekt_mutex_destroy(VektMutex m) { delete m; }

// A thread that locks again while holding the mutex must unlock as many times before others can
// enter.
int vekt_mutex_lock(VektMutex m) {
    if (!m) return 0;
    m->m.lock();
    return 1;
}

int vekt_mutex_try_lock(VektMutex m) { return m && m->m.try_lock() ? 1 : 0; }

void vekt_mutex_unlock(VektMutex m) {
    if (m) m->m.unlock();
}

// ---- growable array ----

int vekt_array_init(VektArray* a, size_t elem_size, size_t capacity) {
    a->items = nullptr;
    a->capacity = 0;
    a->count = 0;
    a->size = elem_size;
    if (capacity == 0) return 1;
    a->items = calloc(capacity, elem_size);
    // On failure the array is still a valid empty one, and a later append may grow it.
    if (!a->items) return 0;
    a->capacity = capacity;
    return 1;
}

int vekt_array_append(VektArray* a, const void* element) {
    if (a->count >= a->capacity) {
        size_t cap = a->capacity ? a->capacity * 2 : 16;
        // Guards both the doubling and the byte count against wrapping, which would yield a block
        // smaller than the capacity claims.
        if (cap < a->capacity || (a->size && cap > SIZE_MAX / a->size)) return 0;
        // Kept in its own variable because a failed realloc leaves the old block valid. Success
        // may move the items, so pointers into the array do not survive growth.
        void* grown = realloc(a->items, cap * a->size);
        if (!grown) return 0;
        a->items = grown;
        a->capacity = cap;
    }
    char* slot = static_cast<char*>(a->items) + a->count * a->size;
    if (element) memcpy(slot, element, a->size);
    else memset(slot, 0, a->size);
    a->count++;
    return 1;
}

void vekt_array_shrink(VektArray* a) {
    // An empty array is left alone, which avoids a realloc to zero bytes.
    if (a->count == a->capacity || a->count == 0) return;
    void* smaller = realloc(a->items, a->count * a->size);
    if (!smaller) return;
    a->items = smaller;
    a->capacity = a->count;
}

void vekt_array_free(VektArray* a) {
    free(a->items);
    a->items = nullptr;
    a->capacity = a->count = 0;
}

// ---- message box ----

static void vekt_message_vformat(char* buf, const char* fmt, va_list ap) {
    vsnprintf(buf, 1024, fmt, ap);
    buf[1023] = '\0';
}

void vekt_message_format(char* buf1024, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vekt_message_vformat(buf1024, fmt, ap);
    va_end(ap);
}

void vekt_message_box(const char* title, const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vekt_message_vformat(text, fmt, ap);
    va_end(ap);
    host_message_box(title, text);
}
