// Ground tiles: what each of the 256 tile slots of a track is made of (texture,
// grip and rolling-resistance curves, the dirt its wheels throw), read from
// "tileinfo" or the older "texturelist", and the transition ids the editor's
// tile painting uses.  The terrain loader reads the files; the wheel contacts
// evaluate the curves.
#pragma once

struct Terrain;
struct VFile;

enum { GROUND_TILE_SLOTS = 256, GROUND_CURVE_POINTS = 8, GROUND_ROOST_TYPES = 4 };
enum { ROOST_NONE = 0, ROOST_DIRT = 1, ROOST_SPLASH = 2 };

// One kind of spray a wheel throws.  Angles in radians, speeds in feet per
// second, sizes in feet; fades are colour steps per simulation tick.
struct RoostType {
    int kind;
    unsigned texture;
    float count;
    float dig;
    float slip_threshold;
    float slow_angle;
    float fast_angle;
    float slow_speed;
    float fast_speed;
    float size;
    float grow;
    float drag;
    float vscale;
    float randomize;
    unsigned char r, g, b, a;
    signed char fade_r, fade_g, fade_b, fade_a;
};

// One tile as the readers build it before it goes into the terrain's slot
// arrays.  Curve points are sorted by ascending speed, each at least 2^-20; the
// first point with speed 0 ends a curve.  The transition id is only known once
// every tile of the track is read.
struct GroundTile {
    unsigned texture;
    float friction_mu[GROUND_CURVE_POINTS];
    float friction_v[GROUND_CURVE_POINTS];
    float roll_ab[GROUND_CURVE_POINTS][2];
    float roll_v[GROUND_CURVE_POINTS];
    RoostType roost[GROUND_ROOST_TYPES];
    int transition;
};

// A roost type with every default (kind 0, the "@roost.png" texture).
void roost_type_defaults(RoostType* r);
// The tile a track gets when it names none: no texture, friction 1, rolling
// resistance (5, 15), kind-0 roost slots, transition id 0.
void ground_tile_defaults(GroundTile* t);
// Copies a tile into slot i of the terrain (slots outside 0..255 are ignored).
void ground_tile_store(Terrain* terrain, int i, const GroundTile* t);

// How tile and roost textures are loaded (tex_load; fuzzers and tests swap in
// one that opens nothing).
extern unsigned (*ground_texture_loader)(const char* name);

// Reads an open "tileinfo" into the tile slots; sets the tile count and the
// transition ids.  Never fails: problems are console warnings.  Returns 1.
int terrain_parse_tileinfo(Terrain* terrain, VFile* file);
// Reads an open "texturelist" (one tile per line: "mu a b name" or a name).
// Returns 1.
int terrain_read_texturelist(Terrain* terrain, VFile* file);
// The name a tile is matched by: its texture name without a leading "@" and
// without any folder.  Points into texture_name.
const char* ground_tile_name(const char* texture_name);
// The transition id of a tile name among all tile names (in tile order): -1
// when its first component names no tile (the tile stands for itself), -256
// when it names a transition to a tile that does not exist.
int terrain_tile_name_match(const char* name, const char* const* names, int count);

// The friction of tile t at the square of a speed (feet per second squared),
// linear in the squared speed between the curve's points.
float ground_friction(const Terrain* terrain, int t, float speed_squared);
// The rolling-resistance coefficients of tile t at a speed, linear in the speed.
void ground_roll_resist(const Terrain* terrain, int t, float speed, float* a, float* b);
