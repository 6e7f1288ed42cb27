// Small services shared by the whole program: allocation that stops the
// program cleanly when memory runs out, interned strings, string joining, an
// in-place heap sort, an index held to an array and the growable array every
// container uses.
#pragma once
#include <cstddef>

// Allocation that never returns NULL: on failure the fatal stop below runs.
// xmalloc(0) returns a valid, unique pointer.  Release with free().
void* xmalloc(size_t size);
void* xcalloc(size_t count, size_t size);
void* xrealloc(void* p, size_t size);
char* xstrdup(const char* text);

// The fatal out-of-memory stop: prints "Out of virtual memory" on standard
// error, calls the clean-up hook (if one is set) and ends with util_exit(1).
[[noreturn]] void util_fatal_oom(void);
// The platform library registers the clean-up it needs at the fatal stop
// (closing audio and window, showing the message box).  NULL clears it.
void util_set_fatal_hook(void (*hook)(void));

// An early end of the program with its exit code (a track that cannot be
// loaded, the fatal stop): the exit hook runs first, once, so that no thread
// of the window or the audio device still runs while exit() tears down the
// program's static objects.
[[noreturn]] void util_exit(int code);
// The program registers what must be closed before such an end.  NULL clears it.
void util_set_exit_hook(void (*hook)(void));

// The one stored copy of a string equal to text; equal texts give the same
// pointer for the life of the program.  Interned strings are never freed.
const char* str_intern(const char* text);

// A new string (from xmalloc, the caller frees it) holding all the strings
// of the list in order.  The list ends with nullptr:
//   char* p = str_join("@", track, "/billboards", nullptr);
char* str_join(const char* first, ...);
// The same for an array of strings ending with nullptr.
char* str_join_list(const char* const* list);

// In-place heap sort, ascending by cmp (cmp(a, b) > 0: a sorts after b).
// Not stable.
void heap_sort(void* base, size_t count, size_t size, int (*cmp)(const void*, const void*));

// i held to the indices of an array of count elements (count above 0): below
// 0 gives 0, count or more gives count - 1.
inline size_t clamp_index(long i, size_t count) { return i < 0 ? 0 : size_t(i) < count ? size_t(i) : count - 1; }

// Growable array: elements of element_size bytes back to back in data.
// A new array holds 16 elements; appending to a full one doubles it.  A
// growth that cannot be had takes the fatal stop (no element is ever dropped).
struct GrowArray {
    void* data;
    size_t capacity;
    size_t count;
    size_t element_size;
};

inline constexpr size_t GROW_INITIAL_CAPACITY = 16;

void grow_init(GrowArray* a, size_t element_size);
// Copies the element to the end (zero bytes when element is NULL) and
// returns the address of the new element inside the array.
void* grow_append(GrowArray* a, const void* element);
// Address of element i, or NULL when i is not below count (a negative int
// index converts to a huge size_t and gives NULL too).
void* grow_get(const GrowArray* a, size_t i);
// count = 0; data and capacity stay.
void grow_clear(GrowArray* a);
// Releases data: data NULL, capacity 0, count 0 (element size stays).
void grow_free(GrowArray* a);
// Removes element i keeping the order of the others; false when i is out of range.
bool grow_remove(GrowArray* a, size_t i);
// Drops elements from the end so that at most count remain.
void grow_truncate(GrowArray* a, size_t count);

template <typename T>
inline T* grow_at(const GrowArray* a, size_t i) {
    return static_cast<T*>(grow_get(a, i));
}
