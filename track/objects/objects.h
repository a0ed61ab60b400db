// The track's billboards (camera-facing quads) and statues (placed models with
// collision shapes), their lists and the 8 x 8 grid the collision pass finds
// statues through; the "billboards" and "statues" files; statue drawing.
// The track load fills the lists, the editor saves them, the scene renderer
// and the collision pass read them.
#pragma once
#include "base/util/util.h"

struct CollisionShape;
struct Model;
struct VFile;

struct Billboard {
    float x, y, z;   // the foot point: y = terrain height + y offset when placed
    float height;    // feet
    float y_offset;  // height of the foot point above the terrain
    float aspect;    // width = aspect * height
    unsigned sort_word;  // the renderer's depth sort
    unsigned texture;    // 0 = not drawn
    unsigned char color[4];
    // The texture name as read, without its colour prefix (null for none):
    // saving writes it back even when the texture did not load here.
    const char* texture_name;
};

struct Statue {
    Model* model;           // null for none
    CollisionShape* shape;  // this statue's own copy, null for none
    unsigned texture, normal_map, specular_map;  // 0 = none
    float x, y, z;
    float y_offset;
    float angle;  // heading in radians; 3.25 or more: no heading
    float rotation[9];  // row by row, columns x axis, up axis, z axis
    float facing_distance;  // non-zero: turns toward a camera farther than this
    int last_hit;  // tick of the last collision
    // The names as read (null for none), written back by the saver whether or
    // not the part loaded here.
    const char* model_name;
    const char* texture_name;
    const char* shape_name;
};

enum { STATUE_GRID_SIDE = 8, STATUE_GRID_CELLS = 64 };

// Of Billboard: the roost particles' 2000 first, the flaggers', then the file's.
extern DynArray billboards;
// Of 32-bit ints, two per billboard, for the renderer's depth sort.
extern DynArray billboard_sort;
// Of Statue: the start gates' first, then the file's.
extern DynArray statues;
// Of 32-bit statue indices; row z, column x.
extern DynArray statue_grid[STATUE_GRID_CELLS];
// Index of the first billboard and statue read from the track folder (saving
// writes from there on).
extern int billboard_file_first;
extern int statue_file_first;

// How objects load their parts: tex_load, model_get and shape_instance unless
// a test or fuzzer swaps in loaders of its own.
struct ObjectLoaders {
    unsigned (*texture)(const char* name);
    Model* (*model)(const char* name);
    CollisionShape* (*shape)(const char* name);
};
extern ObjectLoaders object_loaders;

inline Billboard* billboard_at(int i) { return (Billboard*)dyn_at(&billboards, i); }
inline Statue* statue_at(int i) { return (Statue*)dyn_at(&statues, i); }

// Creates the empty lists and grid cells (freeing what was there).
void objects_create_lists();
// Frees every statue's shape copy, the grid, both lists and the sort scratch.
void objects_free_lists();

int billboard_add(float x, float y_offset, float z, float height, float aspect, const char* texture_name);
// Adds every record of an open "billboards" file.
void billboard_file_read(VFile* f);
// Writes the track's "billboards"; 1, or 0 when it cannot be written.
int billboard_file_save();

int statue_add(float x, float y_offset, float z, float angle, const char* model_name, const char* texture_name,
               const char* shape_name);
// Re-seats a statue on the terrain after its position, offset or angle changed.
void statue_place(Statue* s);
// Adds every record of an open "statues" file ("null" names none).
void statue_file_read(VFile* f);
int statue_file_save();

// The grid cell (0..7) of a world coordinate on a field of the given size.
int statue_grid_cell(float c, float field_size);
void statue_grid_add(int index);
void statue_grid_rebuild();

// Draws every statue: the lit pass, then the reflective parts.
void statue_draw_all(const float camera[3]);
// Draws one statue; pass 0 normal, 1 reflective.
void statue_draw_one(Statue* s, const float camera[3], int pass);

// The texture named like name with old_ending replaced by new_ending; 0 when
// name does not end with old_ending or that texture does not load.
unsigned tex_load_suffix_variant(const char* name, const char* new_ending, const char* old_ending);
