// The smooth height brush that digs and puts back dirt, and the shading paint
// that keeps disturbed ground lit for its new slope and darker.
#pragma once

struct Terrain;

// Raises (amount > 0) or lowers the ground round world point (x, z).
void terrain_brush(Terrain* terrain, float x, float z, float amount);
// Moves the painted colour offset of vertex (x, z) (clamped to the field)
// toward target by fraction, with dithering.
void terrain_paint_shading(Terrain* terrain, int x, int z, float fraction, const int target[3]);
