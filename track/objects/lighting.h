// The track's "lighting": sun and ambient light, the sky box, the environment
// map, lens flare sources and fog.  The track load reads it; the terrain
// shading, statues, scene renderer and flares read the values.
#pragma once
#include "base/util/util.h"

struct VFile;

struct Lighting {
    float sun_vector[3];  // unit length once a "lighting" file was read; (1, 1, 1) without one
    float sun_color[3];
    float ambient[3];
    float global_ambient[3];
};
extern Lighting lighting;

enum { SKY_NORTH, SKY_EAST, SKY_SOUTH, SKY_WEST, SKY_UP, SKY_SIDES };
extern unsigned sky_textures[SKY_SIDES];
extern unsigned lighting_env_map;
extern float fog_color[4];
extern float fog_density;

enum { FLARE_ELEMENTS_MAX = 8 };

struct LensFlare {
    float position[3];  // a point, or a direction for a source at infinity
    float work[2];      // the flare drawing's, 0 after loading
    float element_place[FLARE_ELEMENTS_MAX][2];
    float element_color[FLARE_ELEMENTS_MAX][3];
    float element_size[FLARE_ELEMENTS_MAX];
    unsigned element_texture[FLARE_ELEMENTS_MAX];
    int element_count;
    int directional;  // 1 "flare_vector", 0 "flare_point"
    int work_flag;    // the flare drawing's, 0 after loading
};
// Of LensFlare.
extern DynArray lens_flares;

// How sky, environment and flare textures are loaded (tex_load unless a test
// or fuzzer swaps in its own).
extern unsigned (*lighting_texture_loader)(const char* name);

// Empties the flare list (room for 16) and sets the defaults: sun, ambient
// light and fog as without a file, no sky textures, no environment map.
void lighting_reset();
// Reads "lighting" at path: defaults first; a missing file leaves just them.
// With the file, missing sky textures get the default ones and the OpenGL fog
// is set up.
void lighting_file_load(const char* path);
// The lines of an open "lighting" file over the current values (no defaults,
// no default sky, no OpenGL); the sun vector is normalised at the end.
void lighting_file_read(VFile* f);
// Empties the flare list.
void lighting_free();
