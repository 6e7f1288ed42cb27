/*
 * Supplies checked allocation, interned and joined strings, an in-place sort and a growable array,
 * with one shared way out when memory fails. The allocators, the length checks of the joins and
 * the array growth end in util_fatal_oom, which runs the fatal hook and then util_exit, so callers
 * need no failure branch. Both hooks and the intern table are file-level state without a lock.
 * Arrays start with grow_init, which sets the element size that later calls use for their byte
 * offsets.
 */
#include "resources/util.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

static void (*util_fatal_hook)(void) = nullptr;
static void (*util_exit_hook)(void) = nullptr;

void util_set_fatal_hook(void (*hook)(void)) { util_fatal_hook = hook; }
void util_set_exit_hook(void (*hook)(void)) { util_exit_hook = hook; }

void util_exit(int code) {
    void (*hook)(void) = util_exit_hook;
    util_exit_hook = nullptr;  // a hook that itself ends early does not run again
    if (hook) hook();
    std::exit(code);
}

// May be entered again from its own hook: the second entry finds the hook cleared and goes
// straight on to util_exit.
void util_fatal_oom(void) {
    // The message goes out first: the hook may not come back (a message box
    // that cannot be shown, a window that hangs on close).
    std::fputs("Out of virtual memory\n", stderr);
    std::fflush(stderr);
    void (*hook)(void) = util_fatal_hook;
    util_fatal_hook = nullptr;  // a hook that itself runs out of memory ends here
    if (hook) hook();
    util_exit(1);
}

void* xmalloc(size_t size) {
    // malloc(0) may return null, which would look like exhausted memory, so at least one byte is
    // asked for.
    void* p = std::malloc(size ? size : 1);
    if (!p) util_fatal_oom();
    return p;
}

void* xcalloc(size_t count, size_t size) {
    // calloc itself checks count times size for overflow and returns null, so a product that is
    // too large also takes the fatal stop.
    void* p = std::calloc(count ? count : 1, size ? size : 1);
    if (!p) util_fatal_oom();
    return p;
}

// A null old pointer makes this a plain allocation, which grow_append relies on to refill an array
// after grow_free.
void* xrealloc(void* old, size_t size) {
    void* p = std::realloc(old, size ? size : 1);
    if (!p) util_fatal_oom();
    return p;
}

char* xstrdup(const char* text) {
    size_t n = std::strlen(text) + 1;
    char* p = static_cast<char*>(xmalloc(n));
    std::memcpy(p, text, n);
    return p;
}

// The intern table lives for the whole program; keys view the stored copies.
static std::unordered_map<std::string_view, const char*>* str_intern_table = nullptr;

const char* str_intern(const char* text) {
    if (!str_intern_table) str_intern_table = new std::unordered_map<std::string_view, const char*>();
    auto it = str_intern_table->find(std::string_view(text));
    if (it != str_intern_table->end()) return it->second;
    // The key must view this copy and not the argument, because the caller may free or change its
    // text afterwards.
    char* copy = xstrdup(text);
    str_intern_table->emplace(std::string_view(copy), copy);
    return copy;
}

char* str_join_list(const char* const* list) {
    // Starts at 1 for the terminator, so an empty list yields an empty string.
    size_t len = 1;
    for (const char* const* p = list; *p; p++) {
        size_t n = std::strlen(*p);
        // Unsigned addition wraps, so a sum below the old length means overflow; going on would
        // allocate too little for the copy pass.
        if (len + n < len) util_fatal_oom();
        len += n;
    }
    char* out = static_cast<char*>(xmalloc(len));
    char* end = out;
    for (const char* const* p = list; *p; p++) {
        size_t n = std::strlen(*p);
        std::memcpy(end, *p, n);
        end += n;
    }
    *end = '\0';
    return out;
}

char* str_join(const char* first, ...) {
    size_t len = 1;
    va_list ap;
    va_start(ap, first);
    for (const char* p = first; p; p = va_arg(ap, const char*)) {
        size_t n = std::strlen(p);
        if (len + n < len) util_fatal_oom();
        len += n;
    }
    va_end(ap);
    char* out = static_cast<char*>(xmalloc(len));
    char* end = out;
    // The first pass used up the arguments, so the copy pass needs a fresh va_start after va_end.
    va_start(ap, first);
    for (const char* p = first; p; p = va_arg(ap, const char*)) {
        size_t n = std::strlen(p);
        std::memcpy(end, p, n);
        end += n;
    }
    va_end(ap);
    *end = '\0';
    return out;
}

static void heap_swap(unsigned char* a, unsigned char* b, size_t size) {
    for (size_t i = 0; i < size; i++) {
        unsigned char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// Restores the heap below index a, within the first m elements, by swapping the element with its
// larger child until no child sorts after it. Both subtrees must already be heaps.
static void heap_sift_down(unsigned char* base, size_t a, size_t m, size_t size,
                           int (*cmp)(const void*, const void*)) {
    size_t b = 2 * a + 1;
    while (b < m) {
        if (b + 1 < m && cmp(base + (b + 1) * size, base + b * size) > 0) b++;
        if (cmp(base + b * size, base + a * size) <= 0) return;
        heap_swap(base + a * size, base + b * size, size);
        a = b;
        b = 2 * a + 1;
    }
}

void heap_sort(void* base_, size_t n, size_t size, int (*cmp)(const void*, const void*)) {
    if (n < 2 || size == 0) return;
    unsigned char* base = static_cast<unsigned char*>(base_);
    // Leaves are already heaps, so building starts at the last parent: with n = 5, indices 1 and
    // then 0.
    for (size_t a = n / 2; a-- > 0;) heap_sift_down(base, a, n, size, cmp);
    // The largest element sits at index 0 and moves to m, which then also is the size of the
    // remaining heap. From the heap 3, 1, 2 the passes give 2, 1, 3 and then 1, 2, 3.
    for (size_t m = n - 1; m > 0; m--) {
        heap_swap(base, base + m * size, size);
        heap_sift_down(base, 0, m, size, cmp);
    }
}

// Bytes for cap elements, or the fatal stop when that does not fit a size_t.
static size_t grow_bytes(size_t cap, size_t element_size) {
    // Dividing the limit tests the product without computing it; the first condition avoids
    // dividing by zero.
    if (element_size && cap > SIZE_MAX / element_size) util_fatal_oom();
    return cap * element_size;
}

void grow_init(GrowArray* a, size_t element_size) {
    a->element_size = element_size;
    a->count = 0;
    a->capacity = GROW_INITIAL_CAPACITY;
    a->data = xmalloc(grow_bytes(GROW_INITIAL_CAPACITY, element_size));
}

// The returned address holds only until an append grows the array, since the data may move.
void* grow_append(GrowArray* a, const void* element) {
    if (a->count >= a->capacity) {
        // An element taken from this very array must survive the move.
        const unsigned char* e = static_cast<const unsigned char*>(element);
        const unsigned char* d = static_cast<const unsigned char*>(a->data);
        if (e && d && e >= d && e < d + a->capacity * a->element_size) {
            void* copy = xmalloc(a->element_size);
            std::memcpy(copy, e, a->element_size);
            void* slot = grow_append(a, copy);
            std::free(copy);
            return slot;
        }
        // Capacity is 0 after grow_free; starting from 8 lets the doubling below give 16 again.
        size_t cap = a->capacity ? a->capacity : GROW_INITIAL_CAPACITY / 2;
        if (cap > SIZE_MAX / 2) util_fatal_oom();
        cap *= 2;
        a->data = xrealloc(a->data, grow_bytes(cap, a->element_size));
        a->capacity = cap;
    }
    unsigned char* slot = static_cast<unsigned char*>(a->data) + a->count * a->element_size;
    if (element) std::memcpy(slot, element, a->element_size);
    else std::memset(slot, 0, a->element_size);
    a->count++;
    return slot;
}

void* grow_get(const GrowArray* a, size_t i) {
    if (i >= a->count) return nullptr;
    return static_cast<unsigned char*>(a->data) + i * a->element_size;
}

void grow_clear(GrowArray* a) { a->count = 0; }

void grow_free(GrowArray* a) {
    std::free(a->data);
    a->data = nullptr;
    a->capacity = 0;
    a->count = 0;
}

bool grow_remove(GrowArray* a, size_t i) {
    if (i >= a->count) return false;
    unsigned char* d = static_cast<unsigned char*>(a->data);
    // The ranges overlap, hence memmove. Removing index 1 of 5 moves 3 elements down; removing the
    // last moves none.
    std::memmove(d + i * a->element_size, d + (i + 1) * a->element_size,
                 (a->count - i - 1) * a->element_size);
    a->count--;
    return true;
}

void grow_truncate(GrowArray* a, size_t count) {
    if (count < a->count) a->count = count;
}
