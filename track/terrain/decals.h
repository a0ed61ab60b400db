// Decals: textured rectangles painted into the composed ground, and the 8 x 8
// grid that finds the ones touching a square.  The terrain loader fills the
// list; the ground composition and the editor use the grid.
#pragma once

struct Terrain;

struct Decal {
    unsigned texture;
    float x, z;    // centre, feet
    float angle;   // heading, radians
    float length;  // feet along the heading
    float width;   // fraction of the length
    float sin_angle, cos_angle;
};

// Enters decal index into every grid cell it touches (lists kept ascending).
void decal_grid_add(Terrain* terrain, int index);
