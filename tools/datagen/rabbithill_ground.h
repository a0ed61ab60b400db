// The ground of the default track "rabbithill" as the data generator means it:
// the height of every vertex, the surface tile of every tile, the lighting the
// shading was made with, and the lap with its jumps, berms and whoops.  Header
// only, so that a game test can hold the loaded track against what was meant.
//
// Coordinates are feet: x to the east, z to the south, y up; vertex (i, j)
// stands at (i * L, j * L).  The lap runs anticlockwise on a map drawn with
// north (-z) up: east along the start straight, north, east, north, west,
// south, west, south, west, south and east into the start straight again.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace rabbithill {

constexpr int K = 8;              // 2^K tiles a side
constexpr int T = 1 << K;         // tiles a side
constexpr int N = 2 * T + 1;      // vertices a side
constexpr float L = 2.0f;         // feet between vertices
constexpr float FIELD = 2 * T * L;  // 1024 ft

// ---------------------------------------------------------------- lighting

// The sun as the track's "lighting" file states it (the reader normalises the
// vector), its colour and the ambient light.  The shading and shadows were made
// with exactly these.
// A late-afternoon sun, 21 degrees up in the north-west, throws shadows off the
// jumps and berms.
constexpr float SUN_VECTOR[3] = {-0.66f, 0.36f, -0.66f};
constexpr float SUN_COLOR[3] = {1.3f, 1.22f, 1.05f};
constexpr float AMBIENT[3] = {0.42f, 0.45f, 0.53f};

// The unit sun vector, normalised the plain way (each component over the length).
inline void sun_direction(float out[3])
{
    float len = std::sqrt(SUN_VECTOR[0] * SUN_VECTOR[0] + SUN_VECTOR[1] * SUN_VECTOR[1] +
                          SUN_VECTOR[2] * SUN_VECTOR[2]);
    for (int c = 0; c < 3; c++) out[c] = SUN_VECTOR[c] / len;
}

// ---------------------------------------------------------------- surfaces

enum Surface { HARDPACK = 0, LOAM = 1, GRASS = 2 };
constexpr const char* SURFACE_NAME[3] = {"hardpack", "loam", "grass"};

// Tiles 0..2 are the plain surfaces; then the fourteen mixed corner patterns
// (bits 1..14) of hard-pack with grass, then of hard-pack with loam.  Loam and
// grass never share a tile: a rim of hard-pack always lies between them.  Then
// the muddy water of the puddle in the grass beside the course.  Last come the
// variants "-alt1" of the three plain surfaces, in surface order: the same
// ground with a look of its own, so that the field does not repeat every tile.
// They come after everything else so that the tiles before them keep their
// numbers, and the editor's list of plain tiles stays the three surfaces.
constexpr int HARDPACK_GRASS_FIRST = 3;
constexpr int HARDPACK_LOAM_FIRST = 17;
constexpr int PUDDLE = 31;
constexpr int ALT_FIRST = 32;
constexpr int TILE_COUNT = 35;

// The plain surface a tile is, or is a variant of; -1 for a mixed tile or the puddle.
inline int tile_surface(int tile)
{
    if (tile >= 0 && tile < HARDPACK_GRASS_FIRST) return tile;
    if (tile >= ALT_FIRST && tile < TILE_COUNT) return tile - ALT_FIRST;
    return -1;
}
// The corner bits of a mixed tile (1..14); 0 for every other tile.
inline int tile_corner_bits(int tile)
{
    if (tile < HARDPACK_GRASS_FIRST || tile >= PUDDLE) return 0;
    return tile - (tile < HARDPACK_LOAM_FIRST ? HARDPACK_GRASS_FIRST : HARDPACK_LOAM_FIRST) + 1;
}

// Corner bits of a mixed tile, as the editor's tile painting reads them: a set
// bit gives that corner the second surface of the name.  A tile image's rows
// run with z and its columns with x, so bit 8 is its top-left corner.
constexpr int CORNER_PX_PZ = 1, CORNER_NX_PZ = 2, CORNER_PX_NZ = 4, CORNER_NX_NZ = 8;

// Tile textures live in the data folder's "ground" folder.
inline std::string tile_file_name(int tile)
{
    if (tile == PUDDLE) return "puddle.png";
    if (tile < HARDPACK_GRASS_FIRST) return std::string(SURFACE_NAME[tile]) + ".png";
    if (tile >= ALT_FIRST) return std::string(SURFACE_NAME[tile - ALT_FIRST]) + "-alt1.png";
    int second = tile < HARDPACK_LOAM_FIRST ? GRASS : LOAM;
    int bits = tile_corner_bits(tile);
    std::string name = std::string("hardpack-") + SURFACE_NAME[second] + "-";
    for (int b = 8; b; b >>= 1) name += (bits & b) ? '1' : '0';
    return name + ".png";
}
inline std::string tile_texture(int tile) { return "@ground/" + tile_file_name(tile); }

// The tile of four corner surfaces; -1 for a mix no tile has.
inline int tile_of_corners(int nx_nz, int px_nz, int nx_pz, int px_pz)
{
    int c[4] = {nx_nz, px_nz, nx_pz, px_pz};  // bit values 8, 4, 2, 1
    if (c[0] == c[1] && c[1] == c[2] && c[2] == c[3]) return c[0];
    int second = -1;
    for (int s : c)
        if (s != HARDPACK) {
            if (second >= 0 && s != second) return -1;
            second = s;
        }
    int bits = 0;
    for (int i = 0; i < 4; i++)
        if (c[i] == second) bits |= 8 >> i;
    if (bits == 15) return second;
    return (second == GRASS ? HARDPACK_GRASS_FIRST : HARDPACK_LOAM_FIRST) + bits - 1;
}

// How each plain surface grips (mu at slip speeds in ft/s), rolls (a, b at
// ground speeds in ft/s) and throws dirt.  Every surface uses the same speeds so
// that a mixed tile can take the corner-weighted mean point by point.
constexpr float FRICTION_V[3] = {2.0f, 20.0f, 45.0f};
constexpr float FRICTION_MU[3][3] = {
    {1.1f, 1.04f, 0.9f},   // hard-pack: bites at low speed, skates when spun up
    {0.95f, 0.88f, 0.8f},  // loam
    {0.62f, 0.58f, 0.52f}, // grass
};
constexpr float ROLL_V[2] = {5.0f, 60.0f};
constexpr float ROLL_AB[3][2][2] = {
    {{3.0f, 10.0f}, {4.0f, 12.0f}},
    {{6.0f, 22.0f}, {8.0f, 26.0f}},
    {{5.0f, 16.0f}, {6.0f, 18.0f}},
};
constexpr const char* ROOST[3][2] = {
    // Hard-pack: a little pale dust.
    {"count=2 dig=0.4 slip_threshold=6 size=0.2 grow=3 drag=1.2 r=225 g=205 b=175 fade_a=-320", nullptr},
    // Loam: big dark clods and a fine spray.
    {"count=6 dig=1.5 slip_threshold=3 size=0.35 grow=2 drag=0.4 vscale=1.1 r=170 g=130 b=100 fade_a=-200",
     "count=3 dig=0.5 slip_threshold=3 size=0.15 grow=4 drag=0.8 randomize=25 r=150 g=115 b=85 fade_a=-300"},
    // Grass: green clods that brown as they fly, and a little soil.
    {"texture=@ground/roost_grass.png count=2 dig=0.6 slip_threshold=5 size=0.3 grow=1.5 drag=0.6 r=120 "
     "g=170 b=80 fade_g=-128 fade_a=-256",
     "count=1 dig=0.3 slip_threshold=5 size=0.2 grow=3 drag=0.8 r=140 g=110 b=80 fade_a=-320"},
};

// The puddle: slippery, draggy mud under the water, which splashes to both
// sides of a wheel going through and digs nothing.
constexpr float PUDDLE_FRICTION_MU[3] = {0.55f, 0.5f, 0.45f};
constexpr float PUDDLE_ROLL_AB[2][2] = {{7.0f, 26.0f}, {9.0f, 30.0f}};
constexpr const char* PUDDLE_ROOST =
    "splash=1 count=8 dig=0 size=0.22 grow=5 drag=1.5 vscale=0.7 randomize=4 r=150 g=140 b=115 a=210 fade_a=-480";

// The "tileinfo" text for all TILE_COUNT tiles in tile order.  A variant
// grips, rolls and throws dirt exactly as its plain surface does.
inline std::string tileinfo()
{
    std::string out;
    for (int tile = 0; tile < TILE_COUNT; tile++) {
        int t = tile_surface(tile) >= 0 ? tile_surface(tile) : tile;  // whose ground it is
        if (t == PUDDLE) {
            out += "texture " + tile_texture(t) + "\n";
            for (int p = 0; p < 3; p++)
                out += "friction " + std::to_string(PUDDLE_FRICTION_MU[p]) + " " + std::to_string(FRICTION_V[p]) + "\n";
            for (int p = 0; p < 2; p++)
                out += "roll_resist " + std::to_string(PUDDLE_ROLL_AB[p][0]) + " " +
                       std::to_string(PUDDLE_ROLL_AB[p][1]) + " " + std::to_string(ROLL_V[p]) + "\n";
            out += std::string("roost ") + PUDDLE_ROOST + "\n";
            out += "addtile\n";
            continue;
        }
        int a = HARDPACK, b = t < HARDPACK_GRASS_FIRST ? t : t < HARDPACK_LOAM_FIRST ? GRASS : LOAM;
        int bits = t < HARDPACK_GRASS_FIRST ? 15 : tile_corner_bits(t);
        int set = ((bits >> 3) & 1) + ((bits >> 2) & 1) + ((bits >> 1) & 1) + (bits & 1);
        float f = set / 4.0f;  // share of the second surface
        out += "texture " + tile_texture(tile) + "\n";
        for (int p = 0; p < 3; p++) {
            float mu = FRICTION_MU[a][p] + (FRICTION_MU[b][p] - FRICTION_MU[a][p]) * f;
            out += "friction " + std::to_string(mu) + " " + std::to_string(FRICTION_V[p]) + "\n";
        }
        for (int p = 0; p < 2; p++) {
            float ra = ROLL_AB[a][p][0] + (ROLL_AB[b][p][0] - ROLL_AB[a][p][0]) * f;
            float rb = ROLL_AB[a][p][1] + (ROLL_AB[b][p][1] - ROLL_AB[a][p][1]) * f;
            out += "roll_resist " + std::to_string(ra) + " " + std::to_string(rb) + " " + std::to_string(ROLL_V[p]) +
                   "\n";
        }
        // A mixed tile throws what covers most of it; an even split throws hard-pack.
        int thrower = set > 2 ? b : a;
        for (const char* r : ROOST[thrower])
            if (r) out += std::string("roost ") + r + "\n";
        out += "addtile\n";
    }
    return out;
}

// ---------------------------------------------------------------- the lap

// The lap is a polygon with rounded corners: straights between the corner
// points, joined by arcs of the given radius.
struct Corner {
    float x, z, radius;
};
constexpr int CORNER_COUNT = 10;
constexpr Corner CORNERS[CORNER_COUNT] = {
    {160, 820, 45},  // 0: last turn, onto the start straight
    {600, 820, 40},  // 1: first turn, berm
    {600, 600, 50},  // 2
    {880, 600, 45},  // 3
    {880, 160, 50},  // 4
    {560, 160, 40},  // 5: berm
    {560, 380, 45},  // 6
    {320, 380, 50},  // 7
    {320, 600, 45},  // 8
    {160, 600, 45},  // 9
};

constexpr float HALF_WIDTH = 9.0f;    // the track is 18 ft wide
constexpr float SHOULDER = 18.0f;     // ground beyond the edge eases back to the field over this
// The start straight runs east along z = START_Z.  It is 80 ft wide from
// PAD_BACK_X, behind the gates, to PAD_FULL_X, and narrows to the track's width
// by PAD_NARROW_X.  The last turn joins it from the north, in front of the
// gates, so later laps never cross the gate line.  Up to PAD_JOIN_X the wide
// part is a level pad of its own; from there on it is the lap itself.
constexpr float START_Z = 820.0f;
constexpr float PAD_HALF_WIDTH = 40.0f;
constexpr float PAD_BACK_X = 100.0f;
constexpr float PAD_JOIN_X = 220.0f;
constexpr float PAD_FULL_X = 330.0f;
constexpr float PAD_NARROW_X = 430.0f;
constexpr float GATE_X = 125.0f;    // the line of the starting gates
constexpr float FINISH_X = 240.0f;  // the start/finish line, where lap distance 0 is
constexpr int START_GATES = 20;
constexpr float GATE_SPACING = 4.0f;
// Heading of the starting gates as "timing_gates" stores it: a bike at heading
// a faces -(sin a, cos a), here east.
constexpr float START_HEADING = -1.57079632679f;

// Position of starting gate g (0..START_GATES-1), north to south across the line.
inline void start_gate(int g, float* x, float* z)
{
    *x = GATE_X;
    *z = START_Z - GATE_SPACING * (START_GATES - 1) / 2 + GATE_SPACING * g;
}
// The gate line and the start/finish line, each a segment across the start straight.
constexpr float GATE_LINE[4] = {GATE_X, START_Z - PAD_HALF_WIDTH, GATE_X, START_Z + PAD_HALF_WIDTH};
constexpr float FINISH_LINE[4] = {FINISH_X, START_Z - PAD_HALF_WIDTH, FINISH_X, START_Z + PAD_HALF_WIDTH};

enum FeatureKind { TABLE_TOP, DOUBLE, WHOOPS, BERM };

// One jump, whoops section or berm.  Jumps and whoops are placed on the
// straight that leaves corner `corner`, `offset` feet after the arc ends; a berm
// is corner `corner` itself.  Table-top: rise at `angle1` degrees to `height`,
// flat top `top` ft, land at `angle2`.  Double: rise at `angle1` to `height`,
// back down at `angle3` to a `gap` of flat ground, up at `angle3` to `height2`
// and land at `angle2`.  Whoops: `count` bumps of `height` every `top` ft.
// Berm: banked at `angle1` degrees toward the inside of the corner, ramped in
// and out over 20 ft of the straights either side.
struct Feature {
    int kind;
    int corner;
    float offset;
    float height, angle1, top, angle2;
    float height2, angle3, gap;
    int count;
};
constexpr int FEATURE_COUNT = 7;
// The whoops are low rollers, far enough apart that a bike skims over them
// rather than bucking itself sideways just before corner 3.
constexpr Feature FEATURES[FEATURE_COUNT] = {
    {BERM, 1, 0, 0, 22, 0, 0, 0, 0, 0, 0},
    {TABLE_TOP, 1, 30, 5.0f, 30, 30, 20, 0, 0, 0, 0},
    {WHOOPS, 2, 35, 0.6f, 0, 14, 0, 0, 0, 0, 8},
    {DOUBLE, 3, 40, 5.5f, 30, 0, 20, 5.0f, 33, 20, 0},
    {TABLE_TOP, 3, 180, 6.0f, 28, 25, 18, 0, 0, 0, 0},
    {TABLE_TOP, 4, 60, 4.5f, 32, 35, 22, 0, 0, 0, 0},
    {BERM, 5, 0, 0, 22, 0, 0, 0, 0, 0, 0},
};

namespace detail {

constexpr float PI = 3.14159265358979f;

struct Piece {
    int arc;             // 0 straight, 1 arc
    float s0, len;       // lap distance at its start, its length
    float x0, z0;        // straight: start point
    float dx, dz;        // straight: unit direction
    float cx, cz, r;     // arc: centre and radius
    float a0, turn;      // arc: start angle of (point - centre) and +1 / -1 for the sense of the sweep
    int corner;
    float x0_box, z0_box, x1_box, z1_box;  // bounds of the centreline, to skip far pieces quickly
};

// Gently smoothed ground along the centreline, every BED_STEP ft.
constexpr float BED_STEP = 4.0f;
constexpr int BED_MAX = 1024;

// A feature reduced to lap distances and a height profile.
struct Placed {
    float s0, s1;               // the stretch it changes
    float loam0, loam1;         // the stretch that is loam
    float u[8], slope[8];       // profile: slope changes at distances u from s0
    int breaks;
};

struct Lap {
    Piece piece[2 * CORNER_COUNT + 1];
    int pieces;
    float length;
    float arc_s0[CORNER_COUNT], arc_s1[CORNER_COUNT];
    float straight_s0[CORNER_COUNT];  // where the straight after each corner begins
    float corner_turn[CORNER_COUNT];  // +1 or -1: the side of the lap's left normal the corner turns to
    Placed placed[FEATURE_COUNT];
    float bed[BED_MAX];
    int bed_count;
    float start_height;         // the start area is level at this height
};

inline float smoothstep(float a, float b, float x)
{
    float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

inline uint32_t hash(int32_t x, int32_t z, uint32_t seed)
{
    uint32_t h = (uint32_t)x * 0x8da6b343u ^ (uint32_t)z * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

// Smooth value noise in -1..1 with unit lattice spacing.
inline float value_noise(float x, float z, uint32_t seed)
{
    float fx = std::floor(x), fz = std::floor(z);
    int ix = (int)fx, iz = (int)fz;
    float u = x - fx, v = z - fz;
    u = u * u * u * (u * (u * 6 - 15) + 10);
    v = v * v * v * (v * (v * 6 - 15) + 10);
    auto at = [&](int i, int j) { return (float)(hash(ix + i, iz + j, seed) >> 8) * (2.0f / 16777216.0f) - 1; };
    float a = at(0, 0) + (at(1, 0) - at(0, 0)) * u;
    float b = at(0, 1) + (at(1, 1) - at(0, 1)) * u;
    return a + (b - a) * v;
}

// The rabbit hill: a long grassy hump in the north-west of the infield.
constexpr float HILL_X = 270, HILL_Z = 230, HILL_H = 30;

// The field without the track: gentle rolls, small lumps, the hill, and a rise
// along the field's edges so the world ends in a bank rather than a cliff.
inline float field_height(float x, float z)
{
    float h = 18.0f;
    h += 3.0f * std::sin(0.0105f * x + 0.7f) * std::cos(0.0082f * z - 0.4f);
    h += 2.2f * std::sin(0.0061f * (x + z) + 1.9f);
    h += 1.6f * std::cos(0.0137f * x - 0.0093f * z + 0.3f);
    // Lumps on turned lattices, so that no grid shows in the light.
    h += 1.2f * value_noise((x * 0.8f + z * 0.6f) / 60, (z * 0.8f - x * 0.6f) / 60, 11);
    h += 0.25f * value_noise((x * 0.5f - z * 0.866f) / 22, (z * 0.5f + x * 0.866f) / 22, 23);
    h += 0.15f * value_noise((x * 0.94f + z * 0.34f) / 13, (z * 0.94f - x * 0.34f) / 13, 29);
    float dx = x - HILL_X, dz = z - HILL_Z;
    float along = dx * 0.866f + dz * 0.5f, across = -dx * 0.5f + dz * 0.866f;
    h += HILL_H * std::exp(-(along * along) / (2 * 75.0f * 75.0f) - (across * across) / (2 * 52.0f * 52.0f));
    float rx = 1 - smoothstep(0, 90, std::min(x, FIELD - x));
    float rz = 1 - smoothstep(0, 90, std::min(z, FIELD - z));
    h += 8.0f * (1 - (1 - rx) * (1 - rz));
    return h;
}

// Height of a profile of slope changes, each corner rounded over 4 ft.
inline float profile(const Placed& p, float u)
{
    const float rho = 2.0f;
    float h = 0;
    for (int i = 0; i < p.breaks; i++) {
        float x = u - p.u[i];
        float ramp = x <= -rho ? 0 : x >= rho ? x : (x + rho) * (x + rho) / (4 * rho);
        h += p.slope[i] * ramp;
    }
    return h;
}

inline float tan_deg(float deg) { return std::tan(deg * PI / 180); }

// Lap distance wrapped into -length/2 .. length/2 around the finish line.
inline float centred(const Lap& lap, float s)
{
    s = std::fmod(s, lap.length);
    if (s < 0) s += lap.length;
    return s > lap.length / 2 ? s - lap.length : s;
}

inline void point_on(const Piece& p, float u, float* x, float* z, float* dx, float* dz)
{
    if (!p.arc) {
        *x = p.x0 + p.dx * u;
        *z = p.z0 + p.dz * u;
        *dx = p.dx;
        *dz = p.dz;
        return;
    }
    float a = p.a0 + p.turn * u / p.r;
    *x = p.cx + p.r * std::cos(a);
    *z = p.cz + p.r * std::sin(a);
    *dx = -std::sin(a) * p.turn;
    *dz = std::cos(a) * p.turn;
}

inline void lap_point(const Lap& lap, float s, float* x, float* z, float* dx, float* dz)
{
    s = std::fmod(s, lap.length);
    if (s < 0) s += lap.length;
    int i = 0;
    while (i + 1 < lap.pieces && s >= lap.piece[i + 1].s0) i++;
    point_on(lap.piece[i], s - lap.piece[i].s0, x, z, dx, dz);
}

// Whether the start area holds lap distance s level (1) or the ground follows the field (0).
inline float start_level(const Lap& lap, float s)
{
    float d = centred(lap, s);
    return smoothstep(-260, -170, d) * (1 - smoothstep(150, 230, d));
}

inline Lap build_lap()
{
    Lap lap{};
    float ax[CORNER_COUNT], az[CORNER_COUNT], bx[CORNER_COUNT], bz[CORNER_COUNT];
    Piece arcs[CORNER_COUNT]{};
    for (int c = 0; c < CORNER_COUNT; c++) {
        const Corner& p = CORNERS[(c + CORNER_COUNT - 1) % CORNER_COUNT];
        const Corner& v = CORNERS[c];
        const Corner& n = CORNERS[(c + 1) % CORNER_COUNT];
        float ix = v.x - p.x, iz = v.z - p.z, il = std::sqrt(ix * ix + iz * iz);
        float ox = n.x - v.x, oz = n.z - v.z, ol = std::sqrt(ox * ox + oz * oz);
        ix /= il, iz /= il, ox /= ol, oz /= ol;
        float angle = std::atan2(ix * oz - iz * ox, ix * ox + iz * oz);
        float turn = angle < 0 ? -1.0f : 1.0f;
        float t = v.radius * std::tan(std::fabs(angle) / 2);
        ax[c] = v.x - ix * t, az[c] = v.z - iz * t;
        bx[c] = v.x + ox * t, bz[c] = v.z + oz * t;
        Piece& a = arcs[c];
        a.arc = 1;
        a.r = v.radius;
        a.turn = turn;
        a.cx = ax[c] - iz * v.radius * turn;
        a.cz = az[c] + ix * v.radius * turn;
        a.a0 = std::atan2(az[c] - a.cz, ax[c] - a.cx);
        a.len = v.radius * std::fabs(angle);
        a.corner = c;
        // The lap's left normal is (-dz, dx); the centre lies on the side `turn` says.
        lap.corner_turn[c] = turn;
    }
    auto straight = [&](float x0, float z0, float x1, float z1, int corner) {
        Piece s{};
        float dx = x1 - x0, dz = z1 - z0, len = std::sqrt(dx * dx + dz * dz);
        s.x0 = x0, s.z0 = z0, s.dx = dx / len, s.dz = dz / len, s.len = len, s.corner = corner;
        return s;
    };
    // From the finish line round to the finish line again.
    float s = 0;
    auto add = [&](Piece p) {
        p.s0 = s;
        if (p.arc) {
            p.x0_box = p.cx - p.r, p.x1_box = p.cx + p.r, p.z0_box = p.cz - p.r, p.z1_box = p.cz + p.r;
        } else {
            float x1 = p.x0 + p.dx * p.len, z1 = p.z0 + p.dz * p.len;
            p.x0_box = std::min(p.x0, x1), p.x1_box = std::max(p.x0, x1);
            p.z0_box = std::min(p.z0, z1), p.z1_box = std::max(p.z0, z1);
        }
        s += p.len;
        lap.piece[lap.pieces++] = p;
    };
    add(straight(FINISH_X, START_Z, ax[1], az[1], 0));
    lap.straight_s0[0] = -(FINISH_X - bx[0]);
    for (int c = 1; c < CORNER_COUNT; c++) {
        lap.arc_s0[c] = s;
        add(arcs[c]);
        lap.arc_s1[c] = s;
        lap.straight_s0[c] = s;
        int next = (c + 1) % CORNER_COUNT;
        add(straight(bx[c], bz[c], ax[next], az[next], c));
    }
    lap.arc_s0[0] = s;
    add(arcs[0]);
    lap.arc_s1[0] = s;
    add(straight(bx[0], bz[0], FINISH_X, START_Z, 0));
    lap.length = s;

    for (int f = 0; f < FEATURE_COUNT; f++) {
        const Feature& ft = FEATURES[f];
        Placed& p = lap.placed[f];
        float at = lap.straight_s0[ft.corner] + ft.offset;
        p.s0 = at;
        if (ft.kind == BERM) {
            p.s0 = lap.arc_s0[ft.corner] - 20;
            p.s1 = lap.arc_s1[ft.corner] + 20;
            p.loam0 = lap.arc_s0[ft.corner] - 8;
            p.loam1 = lap.arc_s1[ft.corner] + 8;
            continue;
        }
        auto brk = [&](float u, float slope) {
            p.u[p.breaks] = u;
            p.slope[p.breaks++] = slope;
        };
        float end = 0;
        if (ft.kind == TABLE_TOP) {
            float up = ft.height / tan_deg(ft.angle1), down = ft.height / tan_deg(ft.angle2);
            brk(0, tan_deg(ft.angle1));
            brk(up, -tan_deg(ft.angle1));
            brk(up + ft.top, -tan_deg(ft.angle2));
            brk(up + ft.top + down, tan_deg(ft.angle2));
            end = up + ft.top + down;
        } else if (ft.kind == DOUBLE) {
            float up1 = ft.height / tan_deg(ft.angle1), back1 = ft.height / tan_deg(ft.angle3);
            float up2 = ft.height2 / tan_deg(ft.angle3), down2 = ft.height2 / tan_deg(ft.angle2);
            const float crest = 3;
            float u = 0;
            brk(u, tan_deg(ft.angle1));
            brk(u += up1, -tan_deg(ft.angle1));
            brk(u += crest, -tan_deg(ft.angle3));
            brk(u += back1, tan_deg(ft.angle3));
            brk(u += ft.gap, tan_deg(ft.angle3));
            brk(u += up2, -tan_deg(ft.angle3));
            brk(u += crest, -tan_deg(ft.angle2));
            brk(u += down2, tan_deg(ft.angle2));
            end = u;
        } else {
            end = ft.count * ft.top;
        }
        p.s1 = at + end;
        p.loam0 = p.s0 - 4;
        p.loam1 = p.s1 + 4;
        if (ft.kind == WHOOPS) p.loam0 = p.loam1 = -1e9f;  // whoops are beaten hard
    }

    // The track bed follows the field, smoothed along the lap so it rolls
    // gently instead of copying every lump.
    lap.bed_count = std::min(BED_MAX, (int)std::ceil(lap.length / BED_STEP));
    float raw[BED_MAX];
    for (int i = 0; i < lap.bed_count; i++) {
        float x, z, dx, dz;
        lap_point(lap, i * lap.length / lap.bed_count, &x, &z, &dx, &dz);
        raw[i] = field_height(x, z);
    }
    const int taps = 24;
    const float sigma = 8.0f;  // samples: about 32 ft
    for (int i = 0; i < lap.bed_count; i++) {
        float sum = 0, weight = 0;
        for (int k = -taps; k <= taps; k++) {
            float w = std::exp(-(k * k) / (2 * sigma * sigma));
            sum += w * raw[((i + k) % lap.bed_count + lap.bed_count) % lap.bed_count];
            weight += w;
        }
        lap.bed[i] = sum / weight;
    }
    lap.start_height = lap.bed[0];
    return lap;
}

inline const Lap& lap()
{
    static const Lap the_lap = build_lap();
    return the_lap;
}

// The smoothed field along the lap, levelled in the start area.
inline float track_base(const Lap& lap, float s)
{
    float f = s / lap.length * lap.bed_count;
    f = std::fmod(f, (float)lap.bed_count);
    if (f < 0) f += lap.bed_count;
    int i = (int)f;
    float t = f - i;
    float a = lap.bed[i % lap.bed_count], b = lap.bed[(i + 1) % lap.bed_count];
    float h = a + (b - a) * t;
    return h + (lap.start_height - h) * start_level(lap, s);
}

// Half the track's width at lap distance s on a straight: the start straight is wide.
inline float straight_half_width(const Lap& lap, float s)
{
    float d = centred(lap, s);
    float full = PAD_FULL_X - FINISH_X, narrow = PAD_NARROW_X - FINISH_X;
    if (d < lap.straight_s0[0] - 1 || d > narrow) return HALF_WIDTH;
    return HALF_WIDTH + (PAD_HALF_WIDTH - HALF_WIDTH) * (1 - smoothstep(full, narrow, d));
}

// What the nearest stretch of track says about a point.
struct Near {
    float edge;  // distance outside the track edge (negative inside)
    float s;     // lap distance of the nearest centreline point
    float lat;   // offset to the lap's left ((-dz, dx) of the direction of travel)
    int pad;     // 1 when the start pad behind the lap decides
};

inline Near nearest(float x, float z)
{
    const Lap& lp = lap();
    Near best{1e30f, 0, 0, 0};
    for (int i = 0; i < lp.pieces; i++) {
        const Piece& p = lp.piece[i];
        float bx = std::max(std::max(p.x0_box - x, x - p.x1_box), 0.0f);
        float bz = std::max(std::max(p.z0_box - z, z - p.z1_box), 0.0f);
        if (bx * bx + bz * bz > (best.edge + PAD_HALF_WIDTH) * (best.edge + PAD_HALF_WIDTH) &&
            best.edge + PAD_HALF_WIDTH > 0)
            continue;  // no point of it can beat the best so far
        float u, qx, qz, dx, dz, dist;
        if (!p.arc) {
            u = std::clamp((x - p.x0) * p.dx + (z - p.z0) * p.dz, 0.0f, p.len);
        } else {
            float a = std::atan2(z - p.cz, x - p.cx);
            float d = (a - p.a0) * p.turn;
            d = std::fmod(d + 3 * PI, 2 * PI) - PI;  // -pi..pi
            float sweep = p.len / p.r;
            if (d >= 0 && d <= sweep) {
                u = d * p.r;
            } else {
                // Beyond the arc: the nearer end.
                float x0, z0, x1, z1, tx, tz;
                point_on(p, 0, &x0, &z0, &tx, &tz);
                point_on(p, p.len, &x1, &z1, &tx, &tz);
                float d0 = (x - x0) * (x - x0) + (z - z0) * (z - z0);
                float d1 = (x - x1) * (x - x1) + (z - z1) * (z - z1);
                u = d0 <= d1 ? 0 : p.len;
            }
        }
        point_on(p, u, &qx, &qz, &dx, &dz);
        dist = std::sqrt((x - qx) * (x - qx) + (z - qz) * (z - qz));
        float s = p.s0 + u;
        float hw = p.arc ? HALF_WIDTH : straight_half_width(lp, s);
        float edge = dist - hw;
        if (edge < best.edge) best = Near{edge, s, (x - qx) * -dz + (z - qz) * dx, 0};
    }
    // The start pad reaches back behind the point where the last turn joins the
    // straight, so that the rear row of bikes has level ground.
    const float x0 = PAD_BACK_X, x1 = PAD_JOIN_X;
    float qx = std::fabs(x - (x0 + x1) / 2) - (x1 - x0) / 2;
    float qz = std::fabs(z - START_Z) - PAD_HALF_WIDTH;
    float ox = std::max(qx, 0.0f), oz = std::max(qz, 0.0f);
    float box = std::sqrt(ox * ox + oz * oz) + std::min(std::max(qx, qz), 0.0f);
    if (box < best.edge) best = Near{box, 0, 0, 1};
    return best;
}

// The height of the track surface at a point the lap decides.
inline float bed_height(const Near& n)
{
    const Lap& lp = lap();
    if (n.pad) return lp.start_height;
    float h = track_base(lp, n.s);
    float s = n.s;
    for (int f = 0; f < FEATURE_COUNT; f++) {
        const Feature& ft = FEATURES[f];
        const Placed& p = lp.placed[f];
        // Features sit well away from the finish line, so plain distances do.
        if (s < p.s0 - 3 || s > p.s1 + 3) continue;
        if (ft.kind == BERM) {
            float a0 = lp.arc_s0[ft.corner], a1 = lp.arc_s1[ft.corner];
            float strength = smoothstep(a0 - 20, a0 + 5, s) * (1 - smoothstep(a1 - 5, a1 + 20, s));
            // Tilted about a line halfway between the centre and the inside
            // edge: the outside is built up, the inside dug a little.
            float out = -lp.corner_turn[ft.corner] * n.lat;  // toward the outside of the corner
            h += strength * tan_deg(ft.angle1) * (std::clamp(out, -HALF_WIDTH, HALF_WIDTH) + HALF_WIDTH / 2);
        } else if (ft.kind == WHOOPS) {
            float u = s - p.s0;
            if (u > 0 && u < p.s1 - p.s0) h += ft.height * 0.5f * (1 - std::cos(2 * PI * u / ft.top));
        } else {
            h += profile(p, s - p.s0);
        }
    }
    return h;
}

inline float height_at(float x, float z)
{
    float field = field_height(x, z);
    Near n = nearest(x, z);
    float w = 1 - smoothstep(0, SHOULDER, n.edge);
    return w > 0 ? field + (bed_height(n) - field) * w : field;
}

// Surface at tile corner (cx, cz), before loam next to grass is turned to hard-pack.
inline int raw_surface(int cx, int cz)
{
    Near n = nearest(cx * 2 * L, cz * 2 * L);
    if (n.edge > 0) return GRASS;
    if (!n.pad) {
        const Lap& lp = lap();
        for (int f = 0; f < FEATURE_COUNT; f++)
            if (n.s >= lp.placed[f].loam0 && n.s <= lp.placed[f].loam1) return LOAM;
    }
    return HARDPACK;
}

}  // namespace detail

// The surface at tile corner (cx, cz), 0..T on both axes.  Loam that would
// touch grass within one tile becomes hard-pack, so the track keeps a hard rim.
inline int corner_surface(int cx, int cz)
{
    int s = detail::raw_surface(cx, cz);
    if (s != LOAM) return s;
    for (int j = -1; j <= 1; j++)
        for (int i = -1; i <= 1; i++)
            if ((i || j) && detail::raw_surface(cx + i, cz + j) == GRASS) return HARDPACK;
    return s;
}

// Lap length in feet, and the centreline point and unit direction at lap distance s.
inline float lap_length() { return detail::lap().length; }
inline void lap_at(float s, float* x, float* z, float* dx, float* dz)
{
    detail::lap_point(detail::lap(), s, x, z, dx, dz);
}
// Half the track width at lap distance s (the start straight is wider).
inline float half_width_at(float s)
{
    const detail::Lap& lp = detail::lap();
    float c = detail::centred(lp, s);
    // The last turn is an arc and keeps the normal width.
    if (c < lp.straight_s0[0]) return HALF_WIDTH;
    return detail::straight_half_width(lp, s);
}
// The lap's centreline every LAP_POINT_STEP ft from the start/finish line, in
// riding order; the point after the last is the first again.
constexpr float LAP_POINT_STEP = 10.0f;
inline int lap_point_count() { return (int)std::ceil(lap_length() / LAP_POINT_STEP); }
inline void lap_point(int i, float* x, float* z)
{
    float dx, dz;
    lap_at(i * lap_length() / lap_point_count(), x, z, &dx, &dz);
}
// Lap distances where feature f begins and ends (a berm: its banking, ramps included).
inline void feature_span(int f, float* s0, float* s1)
{
    *s0 = detail::lap().placed[f].s0;
    *s1 = detail::lap().placed[f].s1;
}

}  // namespace rabbithill

// The exact float height the generator quantises for vertex (i, j).
inline float rabbithill_height(int i, int j)
{
    return rabbithill::detail::height_at(i * rabbithill::L, j * rabbithill::L);
}

namespace rabbithill {

// The puddle lies in a natural hollow of the infield grass, some 30 ft off the
// straight that runs north along x = 880: water stands PUDDLE_DEPTH deep over
// the hollow's lowest point, within PUDDLE_RADIUS of it.  The heights are the
// field's own.
constexpr float PUDDLE_X = 839.5f, PUDDLE_Z = 389.0f;
constexpr float PUDDLE_RADIUS = 12.0f, PUDDLE_DEPTH = 0.3f;

// Whether tile (tx, tz) is under the puddle's water: its centre below the water
// line and near the hollow, and grass all round, so no blend is cut.
inline bool in_puddle(int tx, int tz)
{
    float cx = (tx + 0.5f) * 2 * L, cz = (tz + 0.5f) * 2 * L;
    float dx = cx - PUDDLE_X, dz = cz - PUDDLE_Z;
    if (dx * dx + dz * dz >= PUDDLE_RADIUS * PUDDLE_RADIUS) return false;
    if (!(detail::height_at(cx, cz) < detail::height_at(PUDDLE_X, PUDDLE_Z) + PUDDLE_DEPTH)) return false;
    return corner_surface(tx, tz) == GRASS && corner_surface(tx + 1, tz) == GRASS &&
           corner_surface(tx, tz + 1) == GRASS && corner_surface(tx + 1, tz + 1) == GRASS;
}

// About one plain tile in ALT_SHARE (one loam tile in LOAM_ALT_SHARE) shows
// its surface's variant instead, picked by a hash of the tile's position.
constexpr uint32_t ALT_SEED = 0xa171;
constexpr uint32_t ALT_SHARE = 6, LOAM_ALT_SHARE = 3;

// Whether plain tile (tx, tz) of the given surface shows its variant.  Only
// where that surface reaches a tile further all round, so that a variant
// never touches a blend or the puddle.  Loam is never that wide (the strips
// on the jumps and berms are two tiles across, inside their hard-pack rim),
// so a loam variant may border the rim: a variant's picture keeps the plain
// picture along its edges, so it meets a blend as the plain tile does.
inline bool shows_variant(int tx, int tz, int surface)
{
    if (detail::hash(tx, tz, ALT_SEED) % (surface == LOAM ? LOAM_ALT_SHARE : ALT_SHARE)) return false;
    if (surface == LOAM) return true;
    for (int j = -1; j <= 2; j++)
        for (int i = -1; i <= 2; i++)
            if (corner_surface(tx + i, tz + j) != surface) return false;
    for (int j = -1; j <= 1; j++)
        for (int i = -1; i <= 1; i++)
            if (in_puddle(tx + i, tz + j)) return false;
    return true;
}

}  // namespace rabbithill

// The tile index the generator writes into the tile map for tile (tx, tz).
inline int rabbithill_tile(int tx, int tz)
{
    using namespace rabbithill;
    if (in_puddle(tx, tz)) return PUDDLE;
    int t = tile_of_corners(corner_surface(tx, tz), corner_surface(tx + 1, tz), corner_surface(tx, tz + 1),
                            corner_surface(tx + 1, tz + 1));
    if (t >= 0 && t < HARDPACK_GRASS_FIRST && shows_variant(tx, tz, t)) return ALT_FIRST + t;
    return t;
}

// The track's "tileinfo" text.
inline std::string rabbithill_tileinfo() { return rabbithill::tileinfo(); }
