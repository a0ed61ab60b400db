// Core utilities.
#include "base/util/util.h"
#include "platform/kesp_log.h"

#include <cstdlib>
#include <cstring>

// Allocation, string and sorting helpers for the rest of the program. The allocating functions
// test for failure themselves and end in out_of_memory, which exits, so their callers need no null
// check. The string pool is built on the growable array, whose work is done by the platform
// library.
static void* (*allocator)(size_t) = malloc;
static void (*exhaustion_hook)() = nullptr;

void xmalloc_set_allocator(void* (*alloc)(size_t)) { allocator = alloc ? alloc : malloc; }
void xmalloc_set_exhaustion_hook(void (*hook)()) { exhaustion_hook = hook; }

void out_of_memory()
{
    // The hook may allocate and fail again: it runs once.
    void (*hook)() = exhaustion_hook;
    exhaustion_hook = nullptr;
    if (hook) hook();
    kesp_message_box("Error", "Out of virtual memory");
    exit(1);
}

void* xmalloc(size_t size)
{
    // A request for 0 bytes asks for 1, so a null result can only mean failure.
    void* p = allocator(size ? size : 1);
    if (!p) out_of_memory();
    return p;
}

void* xcalloc(size_t n, size_t size)
{
    // Catches a product that would wrap round to a small size and give a block shorter than the
    // caller expects.
    if (size && n > (size_t)-1 / size) out_of_memory();
    void* p = xmalloc(n * size);
    memset(p, 0, n * size);
    return p;
}

void* xrealloc(void* p, size_t size)
{
    void* q = realloc(p, size ? size : 1);
    if (!q) out_of_memory();
    return q;
}

char* xstrdup(const char* s)
{
    size_t n = strlen(s) + 1;
    char* p = (char*)xmalloc(n);
    memcpy(p, s, n);
    return p;
}

int dyn_init(DynArray* a, int element_size)
{
    kesp_array_init(a, element_size);
    return a->items != nullptr;
}

int dyn_append(DynArray* a, const void* element) { return kesp_array_append(a, element); }
void* dyn_at(const DynArray* a, int i) { return kesp_array_at(const_cast<DynArray*>(a), i); }
void dyn_free(DynArray* a) { kesp_array_free(a); }

// The pool holds pointers, so its element is a pointer wide.
static DynArray string_pool;
static int string_pool_ready = 0;

// Searches the pool from the start, so the cost grows with its size. When the array grows only the
// pointers move; strings handed out earlier stay where they are.
const char* str_intern(const char* text)
{
    if (!string_pool_ready) {
        dyn_init(&string_pool, (int)sizeof(char*));
        string_pool_ready = 1;
    }
    char** items = (char**)string_pool.items;
    for (int i = 0; i < string_pool.count; i++)
        if (strcmp(items[i], text) == 0) return items[i];
    char* copy = xstrdup(text);
    dyn_append(&string_pool, &copy);
    return copy;
}

static void swap_bytes(char* a, char* b, int size)
{
    for (int i = 0; i < size; i++) {
        char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// Moves element i down, swapping it with its larger child, until neither child is larger. Both
// subtrees must already be heaps.
static void sift_down(char* base, int i, int n, int size, int (*compare)(const void*, const void*))
{
    for (;;) {
        int child = 2 * i + 1;
        if (child >= n) return;
        if (child + 1 < n && compare(base + (size_t)(child + 1) * size, base + (size_t)child * size) > 0)
            child++;
        if (compare(base + (size_t)child * size, base + (size_t)i * size) <= 0) return;
        swap_bytes(base + (size_t)child * size, base + (size_t)i * size, size);
        i = child;
    }
}

void heap_sort(void* base_, int count, int size, int (*compare)(const void*, const void*))
{
    char* base = (char*)base_;
    // Starts at the last element that has a child: with count 5 that is 1, whose children are 3
    // and 4.
    for (int i = count / 2 - 1; i >= 0; i--) sift_down(base, i, count, size, compare);
    // The largest element goes to the end and the heap shrinks by one, giving ascending order.
    // Equal elements may change places.
    for (int n = count; n >= 1; n--) {
        swap_bytes(base, base + (size_t)(n - 1) * size, size);
        sift_down(base, 0, n - 1, size, compare);
    }
}

int str_ends_with(const char* text, const char* ending)
{
    size_t t = strlen(text), e = strlen(ending);
    // The length test comes first because t - e is unsigned and would wrap for a text shorter than
    // its ending.
    return t >= e && strcmp(text + t - e, ending) == 0;
}

char* str_replace_suffix(const char* text, const char* ending, const char* replacement)
{
    size_t t = strlen(text), e = strlen(ending), r = strlen(replacement);
    if (!str_ends_with(text, ending)) return nullptr;
    char* out = (char*)xmalloc(t - e + r + 1);
    memcpy(out, text, t - e);
    // Copying r + 1 bytes brings the terminator along.
    memcpy(out + t - e, replacement, r + 1);
    return out;
}
