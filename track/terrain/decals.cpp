// The decal grid: an 8 x 8 grid over the field, each cell the ascending list of
// the decals whose bounding box touches it, and the marking of the composed
// ground textures under a decal when it changes.
#include "track/terrain/decals.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "track/terrain/ground_window.h"
#include "track/terrain/terrain.h"

namespace {

const int GRID_SIDE = 8;  // cells a side

// A list of decal indices that can be read and grown: one never set up (or of
// another element size) is left alone.
bool index_list_ok(const DynArray* a) { return a->size == (int)sizeof(int) && (a->items || a->count == 0); }

int* indices(const DynArray* a) { return (int*)a->items; }

const Decal* decal_of(const Terrain* t, int index) { return (const Decal*)dyn_at(&t->decals, index); }

// The inclusive grid cells of a decal's bounding box.
void decal_cells(const Terrain* t, const Decal* d, int* gx0, int* gx1, int* gz0, int* gz1)
{
    float ex, ez;
    decal_half_extents(d, &ex, &ez);
    *gx0 = decal_grid_cell(t, d->x - ex);
    *gx1 = decal_grid_cell(t, d->x + ex);
    *gz0 = decal_grid_cell(t, d->z - ez);
    *gz1 = decal_grid_cell(t, d->z + ez);
    // A NaN end maps to cell 0 whichever side it is on: keep the range ordered.
    if (*gx1 < *gx0) std::swap(*gx0, *gx1);
    if (*gz1 < *gz0) std::swap(*gz0, *gz1);
}

// The field cell of world coordinate c, truncated after clamping to 0..2T in
// floating point (NaN gives 0).
int field_cell(const Terrain* t, float c)
{
    float cells = (float)(2 * terrain_tiles(t));
    return (int)clampf(c / t->spacing, 0.0f, cells);
}

void insert_sorted(DynArray* cell, int index)
{
    if (!index_list_ok(cell)) return;
    // After every entry not above index, so that a second copy follows the first.
    int at = cell->count;
    while (at > 0 && indices(cell)[at - 1] > index) at--;
    if (!dyn_append(cell, nullptr)) return;
    int* items = indices(cell);
    memmove(items + at + 1, items + at, (size_t)(cell->count - 1 - at) * sizeof(int));
    items[at] = index;
}

void remove_first(DynArray* cell, int index)
{
    if (!index_list_ok(cell)) return;
    int* items = indices(cell);
    for (int i = 0; i < cell->count; i++)
        if (items[i] == index) {
            memmove(items + i, items + i + 1, (size_t)(cell->count - 1 - i) * sizeof(int));
            cell->count--;
            return;
        }
}

// out = a merged with b, both ascending; every index is taken once.
void merge_into(const DynArray* a, const DynArray* b, DynArray* out)
{
    out->count = 0;
    const int* pa = indices(a);
    const int* pb = indices(b);
    int i = 0, j = 0;
    while (i < a->count || j < b->count) {
        int v;
        if (j >= b->count || (i < a->count && pa[i] <= pb[j]))
            v = pa[i++];
        else
            v = pb[j++];
        if (out->count > 0 && indices(out)[out->count - 1] == v) continue;
        if (!dyn_append(out, &v)) return;
    }
}

}  // namespace

void decal_half_extents(const Decal* d, float* ex, float* ez)
{
    float half_length = d->length * 0.5f;
    float half_width = d->width * d->length * 0.5f;
    *ex = std::fabs(d->cos_angle * half_width) + std::fabs(d->sin_angle * half_length);
    *ez = std::fabs(d->cos_angle * half_length) + std::fabs(d->sin_angle * half_width);
}

int decal_grid_cell(const Terrain* t, float c)
{
    float v = std::floor(c / t->field_size * GRID_SIDE);
    return (int)clampf(v, 0.0f, (float)(GRID_SIDE - 1));
}

void decal_mark_dirty(Terrain* t, int index)
{
    const Decal* d = decal_of(t, index);
    if (!d) return;
    float ex, ez;
    decal_half_extents(d, &ex, &ez);
    int i0 = field_cell(t, d->x - ex), i1 = field_cell(t, d->x + ex);
    int j0 = field_cell(t, d->z - ez), j1 = field_cell(t, d->z + ez);
    ground_mark_coarse_dirty(t, i0, i1, j0, j1);
    ground_mark_windows_stale(t, i0, i1, j0, j1);
}

namespace {

// Marks the decal's ground dirty, then applies change to every grid cell its
// bounding box touches.
void update_cells(Terrain* t, int index, void (*change)(DynArray* cell, int index))
{
    const Decal* d = decal_of(t, index);
    if (!d) return;
    decal_mark_dirty(t, index);
    int gx0, gx1, gz0, gz1;
    decal_cells(t, d, &gx0, &gx1, &gz0, &gz1);
    for (int gz = gz0; gz <= gz1; gz++)
        for (int gx = gx0; gx <= gx1; gx++) change(&t->decal_grid[gx + GRID_SIDE * gz], index);
}

}  // namespace

void decal_grid_add(Terrain* t, int index) { update_cells(t, index, insert_sorted); }

void decal_grid_remove(Terrain* t, int index) { update_cells(t, index, remove_first); }

void decal_grid_rebuild(Terrain* t)
{
    for (int i = 0; i < TERRAIN_DECAL_CELLS; i++) t->decal_grid[i].count = 0;
    for (int i = 0; i < t->decals.count; i++) decal_grid_add(t, i);
}

const DynArray* decal_grid_query(Terrain* t, float x0, float z0, float x1, float z1)
{
    static const DynArray empty = {nullptr, 0, 0, (int)sizeof(int)};
    int gx0 = decal_grid_cell(t, x0), gx1 = decal_grid_cell(t, x1);
    int gz0 = decal_grid_cell(t, z0), gz1 = decal_grid_cell(t, z1);
    // The rectangle may come with its corners in any order.
    if (gx1 < gx0) std::swap(gx0, gx1);
    if (gz1 < gz0) std::swap(gz0, gz1);
    if (gx0 == gx1 && gz0 == gz1) {
        const DynArray* cell = &t->decal_grid[gx0 + GRID_SIDE * gz0];
        return index_list_ok(cell) ? cell : &empty;
    }
    DynArray* scratch = t->decal_scratch;
    if (!index_list_ok(&scratch[0]) || !index_list_ok(&scratch[1])) return &empty;
    scratch[0].count = scratch[1].count = 0;
    int current = 0;
    for (int gz = gz0; gz <= gz1; gz++)
        for (int gx = gx0; gx <= gx1; gx++) {
            const DynArray* cell = &t->decal_grid[gx + GRID_SIDE * gz];
            if (!index_list_ok(cell) || cell->count == 0) continue;
            merge_into(&scratch[current], cell, &scratch[1 - current]);
            current = 1 - current;
        }
    return &scratch[current];
}
