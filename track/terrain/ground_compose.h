// Ground texture composition: every square of tiles is drawn off screen into
// one texture holding its ground tiles, the decals over them and the vertex
// light, which the terrain drawing then maps onto the ground.  Two sets exist:
// the coarse blocks (64 x 64 tiles each, over the whole field) and, for each
// level lt = 0..5, a 4 x 4 window of squares of 2^lt tiles round the camera.
#pragma once

struct Terrain;

// The renderer work-around (big decals cut into pieces): -1 until the first
// upkeep looks at the renderer, then 0 or 1.  Tests set it.
extern int ground_renderer_workaround;

// The per-frame upkeep: moves the windows with the camera position stored in
// the record, composes every dirty coarse block and at most one window
// texture.  Called before the terrain drawing of the same frame.
void ground_update_textures(Terrain* terrain);
// Renders the square of n x n tiles from tile (x0, z0) into texture: tiles,
// decals, then the shading.  Leaves depth test, viewport and matrices for the
// caller to restore.
void ground_compose_tile(Terrain* terrain, unsigned texture, int x0, int z0, int n);
