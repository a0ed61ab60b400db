// Decals: textured rectangles lying on the ground at any angle, painted into
// the composed ground textures over the tiles.  The terrain loader fills the
// list; an 8 x 8 grid over the field keeps, per cell, the ascending list of
// the decals touching it, so that composition finds quickly what lies on a
// square.  The editor adds, moves and removes decals through the grid.
#pragma once
#include "base/util/util.h"

struct Terrain;

struct Decal {
    unsigned texture;
    float x, z;    // centre, feet
    float angle;   // heading, radians
    float length;  // feet along the heading
    float width;   // fraction of the length
    float sin_angle, cos_angle;
};

// Half extents of the decal's bounding box in x and z (feet).
void decal_half_extents(const Decal* decal, float* ex, float* ez);
// The grid column (or row) of world coordinate c: clamp(floor(c/F*8), 0, 7).
int decal_grid_cell(const Terrain* terrain, float c);
// Marks the composed ground textures under decal index's bounding box for
// recomposition.
void decal_mark_dirty(Terrain* terrain, int index);
// Marks dirty, then enters decal index into every grid cell it touches, each
// list kept ascending (an index already present gets a second entry).
void decal_grid_add(Terrain* terrain, int index);
// Marks dirty, then removes the first occurrence of index from every cell it
// touches.  Other indices are not renumbered.
void decal_grid_remove(Terrain* terrain, int index);
// Empties the 64 cells and adds every decal in index order.
void decal_grid_rebuild(Terrain* terrain);
// The decal indices of every cell overlapping the world rectangle, ascending
// and without duplicates: a cell's own list when the rectangle lies in one
// cell, else a scratch list valid until the next query.
const DynArray* decal_grid_query(Terrain* terrain, float x0, float z0, float x1, float z1);
