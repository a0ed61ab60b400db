// Feeds arbitrary bytes to the "tileinfo" reader and checks what it leaves in
// the tile slots: sorted curves that end where they should, transition ids
// that name read tiles.  Textures are never opened.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/files/vfile.h"
#include "track/terrain/ground_tiles.h"
#include "track/terrain/terrain.h"

static Terrain terrain;  // too big for the stack

static unsigned fake_texture(const char* name) { return name[0] ? (unsigned)strlen(name) : 0; }

static void check_curve(const float* v)
{
    if (!(v[0] > 0)) abort();  // a tile always has a first point
    int i = 1;
    for (; i < GROUND_CURVE_POINTS && v[i] != 0; i++)
        if (!(v[i] >= v[i - 1]) || !(v[i] >= 9.5367431640625e-07f)) abort();
    for (; i < GROUND_CURVE_POINTS; i++)
        if (v[i] != 0) abort();
}

static void check_transition(int id, int count)
{
    if (id == -256) return;
    int a = (id >> 16) & 255, b = (id >> 8) & 255;
    if (id < 0 || (id >> 24) != 0 || (id & 0xf0) != 0 || a >= count || b >= count) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    ground_texture_loader = fake_texture;
    memset(&terrain, 0, sizeof terrain);
    VFile* f = vfile_open_memory(data, (int)size);
    if (!f) return 0;
    if (terrain_parse_tileinfo(&terrain, f) != 1) abort();
    vfile_fclose(f);
    int count = terrain.tile_count;
    if (count < 0 || count > GROUND_TILE_SLOTS) abort();
    for (int t = 0; t < (count > 0 ? count : 1); t++) {
        check_curve(terrain.friction_v[t]);
        check_curve(terrain.roll_v[t]);
        for (int r = 0; r < GROUND_ROOST_TYPES; r++)
            if (terrain.roost[t][r].kind < ROOST_NONE || terrain.roost[t][r].kind > ROOST_SPLASH) abort();
        if (t < count) check_transition(terrain.tile_transition[t], count);
        for (float s : {0.0f, 0.5f, 3.0f, 40.0f, 1e30f, INFINITY, NAN}) {
            float a, b;
            ground_friction(&terrain, t, s * s);
            ground_roll_resist(&terrain, t, s, &a, &b);
        }
    }
    return 0;
}
