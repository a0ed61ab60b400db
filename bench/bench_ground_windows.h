// Whether every detailed ground window the terrain uses has been composed:
// the ground benchmarks draw only once the ground has settled.
#pragma once
#include "track/terrain/ground_window.h"
#include "track/terrain/terrain.h"

inline bool bench_ground_windows_ready(const Terrain* ground)
{
    for (int lt = ground_window_finest_level(); lt < TERRAIN_WINDOW_LEVELS; lt++)
        if (lt >= 0 && ground_window_level_used(ground, lt))
            for (int s = 0; s < TERRAIN_WINDOW_SLOTS; s++)
                if (!ground->window_ready[lt][s]) return false;
    return true;
}
