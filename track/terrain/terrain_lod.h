// Terrain level of detail: the node errors, the per-frame upkeep run from the
// frame loop, and the ground drawing.
#pragma once

struct Terrain;

// Advances the node error build by about budget units; 1 when the errors are current.
int terrain_build_errors(Terrain* terrain, int budget);
void terrain_idle_update();
void terrain_finish_update();
