// The loaded track's ground: the one Terrain record every subsystem shares
// (heights, shading, tiles, decals, the textures drawing needs), and the
// height and slope queries that wheels, robots, objects and cameras ask of it.
// The loader and saver live in terrain_files.cpp.
#pragma once
#include "base/util/util.h"
#include "track/terrain/ground_tiles.h"

enum { TERRAIN_WINDOW_LEVELS = 6, TERRAIN_WINDOW_SLOTS = 16, TERRAIN_DECAL_CELLS = 64 };
enum { TERRAIN_SCRATCH_BYTES = 1 << 20 };
// Sizes of field the loader accepts: T = 2^k tiles a side.
enum { TERRAIN_MIN_K = 6, TERRAIN_MAX_K = 14 };

// Where the time-sliced error build of the level of detail stands.
struct TerrainErrorBuild {
    float max_deviation;
    int pass;  // change counter of the pass: negative while it runs
    int budget;
    int level;
    int x, z;
    int phase;
    int row;
};

// Sizes: k; T = 2^k tiles a side, a tile is 2 x 2 cells, N = 2T + 1 vertices a
// side spaced L feet apart; vertex (i, j) stands at x = i*L, z = j*L, its
// height is heights[i + N*j].  Coarse blocks: C = T/64 a side.  Low-detail
// textures: W a side.  The record is over 1 MiB: keep it static or on the heap.
struct Terrain {
    float* heights;
    float* node_error;       // read by the split marking
    float* node_error_back;  // written by the error build, swapped in when done
    unsigned* lowdetail_textures;  // W*W
    unsigned char* shading;        // N*N*3, light at half intensity
    unsigned char* shadows;        // N*N, 0 = unshadowed
    unsigned char* tile_map;       // T*T, each below the tile count
    unsigned char* split_bits;     // one per quadtree node
    unsigned char* lowdetail_dirty;  // W*W bits
    unsigned char* coarse_dirty;     // C*C bits
    DynArray decals;  // of Decal; items null when the track has no "decals"
    DynArray decal_grid[TERRAIN_DECAL_CELLS];  // 8 x 8, row z, column x
    DynArray decal_scratch[2];
    unsigned window_textures[TERRAIN_WINDOW_LEVELS][TERRAIN_WINDOW_SLOTS];
    unsigned* coarse_textures;  // C*C
    int window_ready[TERRAIN_WINDOW_LEVELS][TERRAIN_WINDOW_SLOTS];
    int window_stamp[TERRAIN_WINDOW_LEVELS][TERRAIN_WINDOW_SLOTS];
    int ground_texture_size;  // pixels a side of every composed ground texture
    unsigned framebuffer;     // 0 when framebuffer objects are not used
    float field_size;         // 2T*L
    float spacing;            // L
    float tile_size;          // 2L
    float camera_pos[3];
    float view_dir[3];
    float detail;
    float max_height, min_height;
    // The ground tiles, slot by slot.
    float friction_mu[GROUND_TILE_SLOTS][GROUND_CURVE_POINTS];
    float friction_v[GROUND_TILE_SLOTS][GROUND_CURVE_POINTS];
    float roll_ab[GROUND_TILE_SLOTS][GROUND_CURVE_POINTS][2];
    float roll_v[GROUND_TILE_SLOTS][GROUND_CURVE_POINTS];
    RoostType roost[GROUND_TILE_SLOTS][GROUND_ROOST_TYPES];
    float lowdetail_last_rsize;  // 1 / pixels of the last low-detail texture
    int k, n;
    int camera_cell[2];  // -1000000: no window placed yet
    unsigned tile_textures[GROUND_TILE_SLOTS];  // owned by the texture cache
    int tile_transition[GROUND_TILE_SLOTS];
    int tile_count;
    int polygon_count, composition_count;
    int octant_bits;
    int w;
    int change_counter;
    TerrainErrorBuild error_build;
    unsigned char scratch[TERRAIN_SCRATCH_BYTES];
    int lowdetail_cursor;
    int frame_number;
    int modified;
    int read_only;
};

// The one terrain of the game, and the pointer the code without a terrain
// argument goes through.
extern Terrain terrain_storage;
extern Terrain* terrain_current;

inline int terrain_tiles(const Terrain* t) { return 1 << t->k; }
// The ground tile under a world point (x, z): the index is clamped in
// floating point, so a NaN or far-off point still names a tile of the map.
int terrain_tile_at(const Terrain* t, float x, float z);
inline int terrain_coarse_side(const Terrain* t) { return (1 << t->k) / 64; }

// Height of the ground at world (x, z); outside the field the edge continues.
float terrain_height_at(const Terrain* terrain, float x, float z);
// A distance-weighted mean of the vertex heights within about radius of (x, z).
float terrain_height_smoothed(const Terrain* terrain, float x, float z, float radius);
// The upward normal of the ground triangle under (x, z), length L^2 on flat ground.
void terrain_normal_at(const Terrain* terrain, float x, float z, float normal[3]);
// The orientation of an object standing at (x, z) with heading angle (radians)
// on the current terrain, 9 floats row by row with the columns X, up, Z.  An
// angle of 3.25 or more gives the identity; one of -2 pi or less stands upright.
void terrain_orient_matrix(float matrix[9], float x, float z, float angle);

// Clamps a world coordinate's vertex index in floating point before it becomes
// an int, so that NaN and huge values stay defined.
int terrain_vertex_index(float cells, int n);
