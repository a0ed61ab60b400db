// Feeds arbitrary bytes to the "decals" reader on a k = 7 field, then drives
// the decal grid with them: adds, removes, moves (to any floats), rebuilds and
// queries (rectangles of any floats, corners in any order), checking after
// every step that each cell holds every decal touching it as often as it was
// entered, ascending, and that a query gives the union of its cells ascending
// without duplicates.  The bytes up to the first NUL are the "decals" text,
// the rest drive the grid (all of them when there is no NUL).  Textures never
// open a file: names starting with "@" load, others fail.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/files/vfile.h"
#include "frontend/game.h"
#include "track/terrain/decals.h"
#include "track/terrain/ground_tiles.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_files.h"

namespace {

unsigned fake_texture(const char* name) { return name[0] == '@' ? 7u : 0u; }

struct Bytes {
    const uint8_t* p;
    size_t n, at;
    bool left() const { return at < n; }
    unsigned byte() { return at < n ? p[at++] : 0; }
    float f32()
    {
        uint8_t b[4];
        for (uint8_t& v : b) v = (uint8_t)byte();
        float f;
        memcpy(&f, b, 4);
        return f;
    }
};

const int* items(const DynArray* a) { return (const int*)a->items; }

void decal_cells(const Terrain* t, int i, int c[4])
{
    const Decal* d = (const Decal*)dyn_at(&t->decals, i);
    float ex, ez;
    decal_half_extents(d, &ex, &ez);
    c[0] = decal_grid_cell(t, d->x - ex);
    c[1] = decal_grid_cell(t, d->x + ex);
    c[2] = decal_grid_cell(t, d->z - ez);
    c[3] = decal_grid_cell(t, d->z + ez);
    for (int k = 0; k < 4; k++)
        if (c[k] < 0 || c[k] > 7) abort();
}

// Every cell ascending, and holding decal i exactly entered[i] times when the
// decal touches it, else not at all.
void check_grid(const Terrain* t, const std::vector<int>& entered)
{
    int n = t->decals.count;
    std::vector<int> seen((size_t)n * TERRAIN_DECAL_CELLS, 0);
    for (int c = 0; c < TERRAIN_DECAL_CELLS; c++) {
        const DynArray* cell = &t->decal_grid[c];
        for (int k = 0; k < cell->count; k++) {
            int v = items(cell)[k];
            if (v < 0 || v >= n) abort();
            if (k > 0 && items(cell)[k - 1] > v) abort();
            seen[(size_t)v * TERRAIN_DECAL_CELLS + c]++;
        }
    }
    for (int i = 0; i < n; i++) {
        int r[4];
        decal_cells(t, i, r);
        int x0 = std::min(r[0], r[1]), x1 = std::max(r[0], r[1]);
        int z0 = std::min(r[2], r[3]), z1 = std::max(r[2], r[3]);
        for (int gz = 0; gz < 8; gz++)
            for (int gx = 0; gx < 8; gx++) {
                bool in = gx >= x0 && gx <= x1 && gz >= z0 && gz <= z1;
                if (seen[(size_t)i * TERRAIN_DECAL_CELLS + gx + 8 * gz] != (in ? entered[i] : 0)) abort();
            }
    }
}

void check_query(Terrain* t, float x0, float z0, float x1, float z1)
{
    const DynArray* q = decal_grid_query(t, x0, z0, x1, z1);
    int gx0 = decal_grid_cell(t, x0), gx1 = decal_grid_cell(t, x1);
    int gz0 = decal_grid_cell(t, z0), gz1 = decal_grid_cell(t, z1);
    if (gx1 < gx0) std::swap(gx0, gx1);
    if (gz1 < gz0) std::swap(gz0, gz1);
    int n = t->decals.count;
    if (gx0 == gx1 && gz0 == gz1) {
        // One cell: its own list.
        if (q != &t->decal_grid[gx0 + 8 * gz0]) abort();
        return;
    }
    std::vector<char> want((size_t)n, 0);
    for (int gz = gz0; gz <= gz1; gz++)
        for (int gx = gx0; gx <= gx1; gx++) {
            const DynArray* cell = &t->decal_grid[gx + 8 * gz];
            for (int k = 0; k < cell->count; k++) want[(size_t)items(cell)[k]] = 1;
        }
    int expected = 0;
    for (char w : want) expected += w;
    if (q->count != expected) abort();
    for (int k = 0; k < q->count; k++) {
        int v = items(q)[k];
        if (v < 0 || v >= n || !want[(size_t)v]) abort();
        if (k > 0 && items(q)[k - 1] >= v) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16)) return 0;
    ground_texture_loader = fake_texture;
    static Terrain t;  // too big for the stack
    memset((void*)&t, 0, sizeof t);
    t.k = 7;
    t.n = 257;
    t.spacing = 2;
    t.tile_size = 4;
    t.field_size = 512;
    t.coarse_dirty = (unsigned char*)calloc(1, 1);
    t.frame_number = 1;

    const uint8_t* nul = (const uint8_t*)memchr(data, 0, size);
    size_t text = nul ? (size_t)(nul - data) : size;
    Bytes ops = {data, size, nul ? text + 1 : 0};
    t.camera_cell[0] = (int)ops.byte();
    t.camera_cell[1] = (int)ops.byte();
    game_options.ground_texture_reduction = (int)(ops.byte() % 7);

    VFile* f = vfile_open_memory(data, (int)text);
    if (!f) {
        terrain_free(&t);
        return 0;
    }
    terrain_read_decals(&t, f);
    vfile_fclose(f);
    for (int i = 0; i < t.decals.count; i++) {
        const Decal* d = (const Decal*)dyn_at(&t.decals, i);
        if (d->texture != 7u) abort();
        // What the reader keeps is on a sensible scale.
        if (!(std::fabs(d->x) <= 1e6f && std::fabs(d->z) <= 1e6f && d->length > 0 && d->length <= 1e6f &&
              d->width > 0 && d->width * d->length <= 1e6f && std::isfinite(d->angle)))
            abort();
    }

    int n = t.decals.count;
    std::vector<int> entered((size_t)n, 1);
    bool full = n <= 256;  // the whole-grid check is quadratic-ish
    if (full) check_grid(&t, entered);
    for (int step = 0; step < 64 && ops.left(); step++) {
        unsigned op = ops.byte() % 5;
        int i = n ? (int)(ops.byte() % (unsigned)n) : -1;
        switch (op) {
        case 0:  // add once more
            if (i < 0 || entered[(size_t)i] >= 3) break;
            decal_grid_add(&t, i);
            entered[(size_t)i]++;
            break;
        case 1:  // remove one entry
            if (i < 0) break;
            decal_grid_remove(&t, i);
            if (entered[(size_t)i] > 0) entered[(size_t)i]--;
            break;
        case 2: {  // move: out of the grid, new values, back in
            if (i < 0) break;
            for (int k = 0; k < entered[(size_t)i]; k++) decal_grid_remove(&t, i);
            Decal* d = (Decal*)dyn_at(&t.decals, i);
            d->x = ops.f32();
            d->z = ops.f32();
            d->angle = ops.f32();
            d->length = ops.f32();
            d->width = ops.f32();
            d->sin_angle = std::sin(d->angle);
            d->cos_angle = std::cos(d->angle);
            for (int k = 0; k < entered[(size_t)i]; k++) decal_grid_add(&t, i);
            break;
        }
        case 3: {
            float x0 = ops.f32(), z0 = ops.f32(), x1 = ops.f32(), z1 = ops.f32();
            check_query(&t, x0, z0, x1, z1);
            break;
        }
        case 4:
            decal_grid_rebuild(&t);
            for (int& e : entered) e = 1;
            break;
        }
        if (full) check_grid(&t, entered);
    }
    if (!full) check_grid(&t, entered);
    terrain_free(&t);
    game_options.ground_texture_reduction = 0;
    return 0;
}
