// A small bumpy field for the track-object fuzzers, so that objects stand on
// slopes; and a texture loader that opens nothing ("@" names load, others fail).
#pragma once
#include "track/terrain/terrain.h"

inline void fuzz_small_field()
{
    static Terrain terrain;  // too big for the stack
    static float heights[9 * 9];
    for (int i = 0; i < 81; i++) heights[i] = (float)((i * 37) % 11);
    terrain.heights = heights;
    terrain.n = 9;
    terrain.spacing = 4;
    terrain.field_size = 32;
    terrain_current = &terrain;
}

inline unsigned fuzz_fake_texture(const char* name) { return name[0] == '@' ? 7u : 0u; }
