// Small services every module uses: allocation that cannot fail, the growable
// array, the string pool, heap sort and suffix replacement.
#pragma once
#include <cstddef>

// Never returns null: on exhaustion runs the exhaustion hook (the front end's,
// which closes sound and window), shows "Out of virtual memory" and exits with
// status 1.
void* xmalloc(size_t size);
void* xcalloc(size_t n, size_t size);
void* xrealloc(void* p, size_t size);
char* xstrdup(const char* s);
// The exhaustion path on its own, for code that allocates with plain malloc.
[[noreturn]] void out_of_memory();
// Tests swap in a failing allocator to reach the exhaustion path.
void xmalloc_set_allocator(void* (*alloc)(size_t));
// The clean-up run first on exhaustion (null: none); the front end registers
// the closing of its open sound device and window at start-up.
void xmalloc_set_exhaustion_hook(void (*hook)());

#include "platform/kesp_log.h"

// The growable array: count 0, room for 16 elements, doubling when full.  The
// same record and growth rule as the platform library's own array.
typedef KespArray DynArray;
// Returns 0 (array left empty, capacity 0) when the first room cannot be had.
int dyn_init(DynArray* a, int element_size);
// Copies the element in (zeroes when null); 0 when the array could not grow.
int dyn_append(DynArray* a, const void* element);
// Null for an index outside 0..count-1.
void* dyn_at(const DynArray* a, int i);
void dyn_free(DynArray* a);

// v clamped to lo..hi, NaN to lo: a value that is not a number never gets
// through to a size, an index or the physics.
inline float clampf(float v, float lo, float hi)
{
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

const char* str_intern(const char* text);
void heap_sort(void* base, int count, int size, int (*compare)(const void*, const void*));
// 1 when text ends with ending (letter case counts).
int str_ends_with(const char* text, const char* ending);
// text minus ending plus replacement when text ends with ending, else null.
char* str_replace_suffix(const char* text, const char* ending, const char* replacement);
