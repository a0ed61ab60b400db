// Feeds arbitrary bytes to the "texturelist" reader and checks the tiles it
// makes: constant curves, one dirt roost type, transition ids that name read
// tiles, texture names without their line end.  Textures are never opened.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/files/vfile.h"
#include "track/terrain/ground_tiles.h"
#include "track/terrain/terrain.h"

static Terrain terrain;  // too big for the stack

static unsigned fake_texture(const char* name)
{
    if (name[0] != '@') abort();
    size_t n = strlen(name);
    if (name[n - 1] == '\n') abort();
    return (unsigned)n;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    memset(&terrain, 0, sizeof terrain);
    ground_texture_loader = fake_texture;
    VFile* f = vfile_open_memory(data, (int)size);
    if (!f) return 0;
    if (terrain_read_texturelist(&terrain, f) != 1) abort();
    vfile_fclose(f);
    int count = terrain.tile_count;
    if (count < 0 || count > GROUND_TILE_SLOTS) abort();
    for (int t = 0; t < count; t++) {
        if (terrain.friction_v[t][0] != 1 || terrain.roll_v[t][0] != 1) abort();
        for (int i = 1; i < GROUND_CURVE_POINTS; i++)
            if (terrain.friction_v[t][i] != 0 || terrain.roll_v[t][i] != 0) abort();
        if (terrain.roost[t][0].kind != ROOST_DIRT || terrain.roost[t][1].kind != ROOST_NONE) abort();
        int id = terrain.tile_transition[t];
        if (id != -256 && (id < 0 || ((id >> 16) & 255) >= count || ((id >> 8) & 255) >= count)) abort();
        float a, b;
        ground_friction(&terrain, t, 4.0f);
        ground_roll_resist(&terrain, t, 2.0f, &a, &b);
    }
    return 0;
}
