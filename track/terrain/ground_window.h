// The windows of composed ground textures round the camera: for each level lt
// the 4 x 4 squares of 2^lt tiles about the camera cell, kept inside the
// field.  The ground composition moves them; the shading, decal and edit code
// mark the squares over a change stale.
#pragma once

struct Terrain;

// Whether window level lt exists on this field: a field narrower than four of
// its squares has none (the coarse blocks cover it).
int ground_window_level_used(const Terrain* terrain, int lt);
// The camera cell of world coordinate c (floor(c/L)), clamped in floating
// point so that a lost camera (NaN, far away) still names a cell, and never
// the "no window placed yet" mark below -999999.
int ground_camera_cell(float c, float spacing);
// The origin (in squares) of level lt's window for camera cell (cx, cz).
void ground_window_origin(const Terrain* terrain, int lt, int cx, int cz, int* wx, int* wz);
// The finest window level the settings allow (levels run from it to 5).
int ground_window_finest_level();
// Stamps with the current frame number every current window slot, from the
// finest level to 5, whose square overlaps the inclusive cell rectangle
// [i0, i1] x [j0, j1].
void ground_mark_windows_stale(Terrain* terrain, int i0, int i1, int j0, int j1);
// Marks dirty the coarse blocks over the inclusive cell rectangle (each end
// shifted right by 7, clamped to the blocks).
void ground_mark_coarse_dirty(Terrain* terrain, int i0, int i1, int j0, int j1);
