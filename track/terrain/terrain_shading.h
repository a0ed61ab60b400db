// Terrain shading and the low-detail textures that carry it to the ground
// composition.  The loader creates the textures; the editor, the earth mover
// and the height brush re-light the ground.
#pragma once

struct Terrain;

// Vertices a low-detail texture covers a side, and its border on each side.
enum { LOWDETAIL_SPAN = 448, LOWDETAIL_BORDER = 32, LOWDETAIL_MAX_SIZE = 512 };

// The lit colour of vertex (x, z) (indices clamped to the field) at half
// intensity, from the ground's normal, the sun and ambient light of the
// track's lighting and the vertex's shadow.
void terrain_vertex_shade(const Terrain* terrain, int x, int z, unsigned char rgb[3]);
// Re-lights every vertex of the inclusive rectangle (clamped to the field)
// and marks its low-detail textures dirty.  Painted offsets are lost.
void terrain_reshade_rect(Terrain* terrain, int x0, int z0, int x1, int z1);
// Marks dirty the low-detail textures of the vertex rectangle.
void terrain_mark_shading_dirty(Terrain* terrain, int x0, int z0, int x1, int z1);
// Rebuilds up to budget dirty low-detail textures (0: all), round robin from
// the upload cursor, and marks the composed ground over them stale.
void terrain_upload_shading(Terrain* terrain, int budget);

// Pixels a side of low-detail texture column (or row) b.
int terrain_lowdetail_size(const Terrain* terrain, int b);
// Builds all W x W low-detail textures from the shading and clears their dirty bits.
void terrain_create_lowdetail_textures(Terrain* terrain);
