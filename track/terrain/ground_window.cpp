// Window origins and the stale marks of the composed ground textures.
#include "track/terrain/ground_window.h"

#include <cmath>

#include "frontend/game.h"
#include "track/terrain/terrain.h"

// Places a 4 x 4 window of squares per level from the camera cell, and turns a changed cell
// rectangle into stamps on window slots or bits on coarse blocks. The stale marking works the
// origins out again from camera_cell, so its slot numbers fit the current windows. Both markers
// only record; no texture is composed here.
static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

int ground_window_level_used(const Terrain* t, int lt)
{
    return lt >= 0 && lt < TERRAIN_WINDOW_LEVELS && lt <= t->k && (1 << (t->k - lt)) >= 4;
}

int ground_camera_cell(float c, float spacing)
{
    double v = std::floor((double)c / (double)spacing);
    if (!(v >= -999999.0)) return -999999;
    return v > 999999.0 ? 999999 : (int)v;
}

void ground_window_origin(const Terrain* t, int lt, int cx, int cz, int* wx, int* wz)
{
    // A square is 2^(lt+1) cells, and the half-square shift keeps the camera near the middle: at
    // level 0, cell 10 gives (10 - 1) >> 1 = 4, less 1 is 3, so cells 6 to 14.
    int top = (1 << (t->k - lt)) - 4;
    *wx = clampi(((cx - (1 << lt)) >> (lt + 1)) - 1, 0, top);
    *wz = clampi(((cz - (1 << lt)) >> (lt + 1)) - 1, 0, top);
}

int ground_window_finest_level() { return game_options.ground_texture_reduction; }

void ground_mark_windows_stale(Terrain* t, int i0, int i1, int j0, int j1)
{
    for (int lt = ground_window_finest_level(); lt < TERRAIN_WINDOW_LEVELS; lt++) {
        if (!ground_window_level_used(t, lt)) continue;
        int wx, wz;
        ground_window_origin(t, lt, t->camera_cell[0], t->camera_cell[1], &wx, &wz);
        int s = lt + 1;
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++) {
                int x0 = (wx + i) << s, x1 = (wx + i + 1) << s;
                int z0 = (wz + j) << s, z1 = (wz + j + 1) << s;
                // Touching edges count: a change at cell 8 alone marks level 0 squares 6-8 and
                // 8-10.
                if (x0 > i1 || x1 < i0 || z0 > j1 || z1 < j0) continue;
                int& stamp = t->window_stamp[lt][i + 4 * j];
                // An earlier stamp stays, so the slot keeps its oldest mark.
                if (stamp == 0) stamp = t->frame_number;
            }
    }
}

void ground_mark_coarse_dirty(Terrain* t, int i0, int i1, int j0, int j1)
{
    int c = terrain_coarse_side(t);
    if (c <= 0 || !t->coarse_dirty) return;
    int bx0 = clampi(i0 >> 7, 0, c - 1), bx1 = clampi(i1 >> 7, 0, c - 1);
    int bz0 = clampi(j0 >> 7, 0, c - 1), bz1 = clampi(j1 >> 7, 0, c - 1);
    for (int bz = bz0; bz <= bz1; bz++)
        for (int bx = bx0; bx <= bx1; bx++) {
            int b = bx + c * bz;
            t->coarse_dirty[b >> 3] |= (unsigned char)(1 << (b & 7));
        }
}
