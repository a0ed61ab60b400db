// The ground tools that work while the left button is held on the map: the
// height brushes (Raise, Lower, Smooth, Smudge and the gradient paints), Snap,
// which makes one coarse grid cell planar, and the tile painter, which keeps
// the corners of the neighbouring tiles continuous.
//
// Every height tool works from the base heights (the heights at the last
// snapshot), never from the heights it is changing, so holding a brush over
// the same place does not build the ground up further than its target.
#include <cmath>
#include <cstddef>
#include <vector>

#include "base/util/rng.h"
#include "editor/editor.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_shading.h"

namespace {

// Brushes and the tile painter act on the first step after the press and then
// every quarter second; Snap every eighth of a second.
enum { BRUSH_PERIOD = 32, SNAP_PERIOD = 16 };
const int SMOOTH_MAX_RADIUS = 1024;

const char* const UPDATE_NEEDED = "Update needed!";

// Counts the step and says whether the tool acts in it.
bool tool_acts(int period)
{
    unsigned before = (unsigned)editor.steps_since_press;
    editor.steps_since_press = (int)(before + 1u);
    return before % (unsigned)period == 0;
}

inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A whole-number float (from floor or ceil) as a vertex index within 0..last;
// NaN and values beyond int stay defined.
inline int index_of(float v, int last)
{
    if (!(v > 0)) return 0;
    if (v > (float)last) return last;
    return (int)v;
}

// The heights the tools work from: the editor's base while it holds this
// terrain, else the terrain's own (the earth mover works without the editor).
const float* base_of(const Terrain* t)
{
    return editor.base_heights && editor.terrain == t ? editor.base_heights : t->heights;
}

// Cells of the coarse grid of a level are 2^shift vertices a side; the whole
// field (2^(k+1) cells) is the coarsest.
int coarse_shift(const Terrain* t, int level)
{
    int shift = t->k - level;
    return clamp_int(shift, 0, t->k + 1);
}

// The plane of the coarse cell (i, j) (cells of d vertices) at local offsets
// (bx, bz) in vertices, split along the same chessboard of diagonals as the
// terrain's own cells.  In double, so that a corner reads back its height
// exactly.
double coarse_plane(const float* h, int n, int i, int j, double bx, double bz, int d)
{
    int last = n - 1;
    long x0 = (long)i * d, z0 = (long)j * d;
    auto at = [&](long x, long z) {
        int cx = x < 0 ? 0 : (x > last ? last : (int)x);
        int cz = z < 0 ? 0 : (z > last ? last : (int)z);
        return (double)h[(size_t)cx + (size_t)n * (size_t)cz];
    };
    long x1 = x0 + d, z1 = z0 + d;
    double dd = (double)d;
    double ha, hb, hc, tx, tz;
    if ((i + j) & 1) {
        // Diagonal from (i+1, j) to (i, j+1); on it the triangle with (i, j).
        if (bx + bz <= dd) {
            ha = at(x0, z0), hb = at(x1, z0), hc = at(x0, z1);
            tx = bx, tz = bz;
        } else {
            ha = at(x1, z1), hb = at(x0, z1), hc = at(x1, z0);
            tx = dd - bx, tz = dd - bz;
        }
    } else {
        // Diagonal from (i, j) to (i+1, j+1); on it the triangle of smaller z.
        if (bz <= bx) {
            ha = at(x1, z0), hb = at(x0, z0), hc = at(x1, z1);
            tx = dd - bx, tz = bz;
        } else {
            ha = at(x0, z1), hb = at(x1, z1), hc = at(x0, z0);
            tx = bx, tz = dd - bz;
        }
    }
    return ha + (hb - ha) * (tx / dd) + (hc - ha) * (tz / dd);
}

// Stores one tool result, keeping the terrain's height range and flag.
inline void store_height(Terrain* t, size_t i, float h)
{
    t->modified = 1;
    if (h > t->max_height) t->max_height = h;
    if (h < t->min_height) t->min_height = h;
    t->heights[i] = h;
}

// What every height tool does after its vertices, whether or not one changed.
void height_tool_done(Terrain* t, int x0, int z0, int x1, int z1)
{
    editor.modified = 1;
    editor.status = UPDATE_NEEDED;
    terrain_reshade_rect(t, x0, z0, x1, z1);
    t->change_counter++;
}

// The running sum of the base heights over the Smooth disc of one vertex row:
// rows dz = -(r-1)..r-1, each of half-width h(dz), samples clamped to the
// field.  It moves one vertex along x at a time by the column that leaves and
// the one that enters each row.
struct DiscSum {
    const float* base;
    int n;
    int r;
    std::vector<int> half;  // per row dz + r - 1
    std::vector<const float*> rows;
    double count = 0;
    double sum = 0;
    int at = -1;  // the vertex x the sum is for, -1 none

    DiscSum(const float* b, int n_, int r_) : base(b), n(n_), r(r_), half(2 * r_ - 1), rows(2 * r_ - 1)
    {
        for (int dz = -(r - 1); dz <= r - 1; dz++) {
            int h = (int)std::sqrt((double)r * r - (double)dz * dz);
            half[dz + r - 1] = h;
            count += 2 * h + 1;
        }
    }
    void start_row(int z)
    {
        for (int q = 0; q < 2 * r - 1; q++)
            rows[q] = base + (size_t)n * (size_t)clamp_int(z + q - (r - 1), 0, n - 1);
        at = -1;
    }
    // The mean over the disc of vertex x of the current row.
    float mean(int x)
    {
        int last = n - 1;
        int rowcount = 2 * r - 1;
        if (at >= 0 && at == x - 1) {
            double s = sum;
            for (int q = 0; q < rowcount; q++) {
                const float* row = rows[q];
                int h = half[q];
                int in = x + h, out = x - 1 - h;
                s += (double)row[in > last ? last : in] - (double)row[out < 0 ? 0 : out];
            }
            sum = s;
        } else {
            double s = 0;
            for (int q = 0; q < rowcount; q++) {
                const float* row = rows[q];
                int h = half[q];
                for (int dx = -h; dx <= h; dx++) s += row[clamp_int(x + dx, 0, last)];
            }
            sum = s;
        }
        at = x;
        return (float)(sum / count);
    }
};

bool is_gradient_mode(int mode)
{
    return mode == EDITOR_GRADIENT_LINEAR_PAINT || mode == EDITOR_GRADIENT_LINEAR_ADD ||
           mode == EDITOR_GRADIENT_RADIAL_PAINT || mode == EDITOR_GRADIENT_RADIAL_ADD;
}

// The four corner types of a transition id, in bit order 1, 2, 4, 8.
void corner_types(int id, int out[4])
{
    int a = (id >> 16) & 255, b = (id >> 8) & 255;
    for (int c = 0; c < 4; c++) out[c] = (id & (1 << c)) ? b : a;
}

int tile_slots(const Terrain* t) { return clamp_int(t->tile_count, 0, GROUND_TILE_SLOTS); }

}  // namespace

// ---------------------------------------------------------------- height queries

float editor_coarse_height(const Terrain* terrain, int level, int x, int z)
{
    const float* h = base_of(terrain);
    int shift = coarse_shift(terrain, level);
    int d = 1 << shift;
    // Floor division and a non-negative remainder, also left of the field.
    int i = x >> shift, j = z >> shift;
    int bx = x & (d - 1), bz = z & (d - 1);
    return (float)coarse_plane(h, terrain->n, i, j, bx, bz, d);
}

float editor_base_height_at(const Terrain* terrain, int level, float x, float z)
{
    const float* h = base_of(terrain);
    int shift = coarse_shift(terrain, level);
    int d = 1 << shift;
    int n = terrain->n;
    // Vertex coordinates kept to one vertex beyond the field: further out the
    // clamped corners give the same edge, and NaN reads the edge at 0.
    auto coord = [&](float w) {
        double f = (double)w / (double)terrain->spacing;
        if (f != f) return 0.0;
        if (f < -1.0) return -1.0;
        if (f > (double)n) return (double)n;
        return f;
    };
    double fx = coord(x), fz = coord(z);
    int vx = (int)std::floor(fx), vz = (int)std::floor(fz);
    int i = vx >> shift, j = vz >> shift;
    return (float)coarse_plane(h, n, i, j, fx - (double)i * d, fz - (double)j * d, d);
}

// ---------------------------------------------------------------- brushes

void editor_brush_step()
{
    if (!tool_acts(BRUSH_PERIOD)) return;
    Terrain* t = editor.terrain;
    if (!t || !t->heights || !editor_active()) return;
    const int mode = editor.mode;
    const int n = t->n, last = n - 1;
    const float L = t->spacing;
    const float* base = editor.base_heights;
    const float strength = (float)editor_panel.strength.value;

    EditorPoint m = editor_screen_to_map(ui_mouse_x, ui_mouse_y);
    float ux = 0, uz = 0;  // Smudge: back along the stroke
    if (mode == EDITOR_SMUDGE) {
        float dx = editor.smudge_anchor[0] - m.x, dz = editor.smudge_anchor[1] - m.z;
        float len = std::hypot(dx, dz);
        if (!(len >= 1.0f)) return;  // the mouse has not left the anchor yet
        ux = dx / len;
        uz = dz / len;
        // The anchor trails the mouse by a foot on the side it came from.
        editor.smudge_anchor[0] = m.x + ux;
        editor.smudge_anchor[1] = m.z + uz;
    }

    const float cx = m.x, cz = m.z;
    const float R = (float)editor_panel.radius.value * editor_pixel_size();
    const float Ri = R * (float)editor_panel.focus.value;
    const int x0 = index_of(std::floor((cx - R) / L), last), x1 = index_of(std::ceil((cx + R) / L), last);
    const int z0 = index_of(std::floor((cz - R) / L), last), z1 = index_of(std::ceil((cz + R) / L), last);

    const int submode = editor_panel.submode.index;
    const bool gradient = is_gradient_mode(mode);
    const float rate = strength > 0 ? (strength < 1 ? strength : 1.0f) : 0.0f;
    // A gradient whose start is its end has no direction: it paints nothing.
    const EditorGradient* g = editor_selected_gradient();
    const bool still = gradient && g && !(editor_gradient_length(g) > 0);
    // Raise and Lower move by the strength itself, so that a Lower stroke
    // over a Raise stroke with the same values lands back on the heights.
    const float delta = mode == EDITOR_RAISE ? strength : -strength;

    int r = 1;
    if (mode == EDITOR_SMOOTH) {
        float s = std::trunc(strength);
        r = !(s > 1) ? 1 : (s > (float)SMOOTH_MAX_RADIUS ? SMOOTH_MAX_RADIUS : (int)s);
    }
    DiscSum disc(base, n, mode == EDITOR_SMOOTH ? r : 1);

    const float smudge_length = strength * L;
    const float half_step = L * 0.5f;

    for (int z = z0; z <= z1 && !still; z++) {
        const float pz = (float)z * L - cz;
        if (mode == EDITOR_SMOOTH) disc.start_row(z);
        const size_t row = (size_t)n * (size_t)z;
        for (int x = x0; x <= x1; x++) {
            const float px = (float)x * L - cx;
            const float d = std::sqrt(px * px + pz * pz);
            if (!(d < R)) continue;
            float w = 1.0f;
            if (!(d < Ri)) {
                float tt = (d - Ri) / (R - Ri);
                w = 1.0f - 3.0f * tt * tt + 2.0f * tt * tt * tt;
            }
            const size_t i = row + (size_t)x;
            const float b = base[i], cur = t->heights[i];
            float nw;
            switch (mode) {
            case EDITOR_RAISE:
            case EDITOR_LOWER: nw = b + delta * w; break;
            case EDITOR_SMOOTH: nw = b + (disc.mean(x) - b) * w; break;
            case EDITOR_SMUDGE: {
                if (!(smudge_length > 0)) continue;
                double sum = 0;
                int count = 0;
                const float wx = (float)x * L, wz = (float)z * L;
                for (float s = 0; s < smudge_length; s = (float)(++count) * half_step)
                    sum += editor_base_height_at(t, t->k, wx + ux * s, wz + uz * s);
                nw = b + ((float)(sum / count) - b) * w;
                break;
            }
            case EDITOR_GRADIENT_LINEAR_PAINT:
                nw = b + (editor_gradient_linear_height((float)x * L, (float)z * L) - b) * w;
                break;
            case EDITOR_GRADIENT_LINEAR_ADD: nw = b + editor_gradient_linear_height((float)x * L, (float)z * L) * w; break;
            case EDITOR_GRADIENT_RADIAL_PAINT:
                nw = b + (editor_gradient_radial_height((float)x * L, (float)z * L) - b) * w;
                break;
            case EDITOR_GRADIENT_RADIAL_ADD: nw = b + editor_gradient_radial_height((float)x * L, (float)z * L) * w; break;
            default: continue;
            }
            // Only a change that takes the vertex farther from its base.
            if (std::fabs(nw - b) <= std::fabs(cur - b)) continue;
            float result = nw;
            if (gradient) {
                // At rate 0 the step is zero either way: nothing moves (a
                // bare sign test would send a lowering straight to its target).
                float step = (nw - b) * rate;
                result = step > 0 ? std::fmin(nw, cur + step) : step < 0 ? std::fmax(nw, cur + step) : cur;
            }
            if (submode == SUBMODE_RAISE_ONLY) result = std::fmax(result, b);
            if (submode == SUBMODE_LOWER_ONLY) result = std::fmin(result, b);
            if (!t->read_only) store_height(t, i, result);
        }
    }
    height_tool_done(t, x0, z0, x1, z1);
}

// ---------------------------------------------------------------- Snap

void editor_snap_step()
{
    if (!tool_acts(SNAP_PERIOD)) return;
    Terrain* t = editor.terrain;
    if (!t || !t->heights || !editor_active()) return;
    const int last = t->n - 1;
    const float L = t->spacing;
    const float strength = (float)editor_panel.strength.value;
    EditorPoint m = editor_screen_to_map(ui_mouse_x, ui_mouse_y);

    // The finest coarse grid whose cells are at least Strength feet; the
    // whole field is the coarsest there is.
    int c = 0;
    while (c <= t->k && !(std::ldexp(L, c) >= strength)) c++;
    const int D = 1 << c;
    const int level = t->k - c;

    // The field's last vertex index is a multiple of every cell size, so the
    // cell can be rounded down after the clamp.
    int x0 = index_of(std::floor(m.x / L), last) & ~(D - 1);
    int z0 = index_of(std::floor(m.z / L), last) & ~(D - 1);
    int x1 = clamp_int(x0 + D, 0, last), z1 = clamp_int(z0 + D, 0, last);
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++) {
            float h = editor_coarse_height(t, level, x, z);
            if (!t->read_only) store_height(t, (size_t)x + (size_t)t->n * (size_t)z, h);
        }
    height_tool_done(t, x0 - 1, z0 - 1, x1 + 1, z1 + 1);
}

// ---------------------------------------------------------------- tile map

void editor_tilemap_fix_corners(Terrain* terrain, int tx, int tz, int type, int mask)
{
    if (!terrain || !terrain->tile_map) return;
    const int T = terrain_tiles(terrain);
    const int cx = clamp_int(tx, 0, T - 1), cz = clamp_int(tz, 0, T - 1);
    int have[4], want[4];
    corner_types(terrain->tile_transition[terrain->tile_map[(size_t)cx + (size_t)T * cz]], have);
    bool done = true;
    for (int c = 0; c < 4; c++) {
        bool named = (mask & (1 << c)) != 0;
        want[c] = named ? type : have[c];
        if (named && have[c] != type) done = false;
    }
    if (done) return;
    const int count = tile_slots(terrain);
    int found = -1;
    for (int i = 0; i < count && found < 0; i++) {
        int corners[4];
        corner_types(terrain->tile_transition[i], corners);
        if (corners[0] == want[0] && corners[1] == want[1] && corners[2] == want[2] && corners[3] == want[3]) found = i;
    }
    if (found < 0) return;
    if (tx < 0 || tx >= T || tz < 0 || tz >= T || terrain->read_only) return;
    terrain->modified = 1;
    terrain->tile_map[(size_t)tx + (size_t)T * tz] = (unsigned char)found;
}

void editor_tilemap_fix_neighbours(Terrain* terrain, int tx, int tz, int type)
{
    // Each neighbour with the corners it shares with the painted tile.
    static const int around[8][3] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2},  {-1, 0, 5},
                                     {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};
    for (const auto& a : around) editor_tilemap_fix_corners(terrain, tx + a[0], tz + a[1], type, a[2]);
}

void editor_tilemap_step()
{
    if (!tool_acts(BRUSH_PERIOD)) return;
    Terrain* t = editor.terrain;
    if (!t || !t->tile_map || !t->heights) return;
    const int last = t->n - 1;
    const int T = terrain_tiles(t);
    const float L = t->spacing;
    EditorPoint m = editor_screen_to_map(ui_mouse_x, ui_mouse_y);
    const float R = (float)editor_panel.radius.value * editor_pixel_size();

    // The tile centres are the odd vertices; the rectangle reaches the last
    // vertex so that the last tile row and column can be painted too.
    const int x0 = index_of(std::floor((m.x - R) / L), last), x1 = index_of(std::ceil((m.x + R) / L), last);
    const int z0 = index_of(std::floor((m.z - R) / L), last), z1 = index_of(std::ceil((m.z + R) / L), last);
    terrain_reshade_rect(t, x0, z0, x1, z1);

    float tile = std::trunc((float)editor_panel.tile.value);
    const int p = !(tile > 0) ? 0 : (tile > GROUND_TILE_SLOTS - 1 ? GROUND_TILE_SLOTS - 1 : (int)tile);
    // The tile and its variants: every tile with the same transition id.
    int candidates[GROUND_TILE_SLOTS];
    int count = 0;
    for (int i = 0; i < tile_slots(t); i++)
        if (t->tile_transition[i] == t->tile_transition[p]) candidates[count++] = i;

    for (int z = z0 | 1; z < z1; z += 2)
        for (int x = x0 | 1; x < x1; x += 2) {
            if (std::hypot((float)x * L - m.x, (float)z * L - m.z) > R) continue;
            const int tx = x / 2, tz = z / 2;
            int chosen = count > 1 ? candidates[sk_rand() % count] : p;
            if (tx >= 0 && tx < T && tz >= 0 && tz < T && !t->read_only) {
                t->modified = 1;
                t->tile_map[(size_t)tx + (size_t)T * tz] = (unsigned char)chosen;
            }
            editor_tilemap_fix_neighbours(t, tx, tz, p);
        }
}
