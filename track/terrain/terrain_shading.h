// Terrain shading and the low-detail textures that carry it to the ground
// composition.  The loader creates the textures; the editor and the height
// brush re-light the ground.
#pragma once

struct Terrain;

// Builds all W x W low-detail textures from the shading and clears their dirty bits.
void terrain_create_lowdetail_textures(Terrain* terrain);
