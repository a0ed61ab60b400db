// Terrain level-of-detail upkeep run from the frame loop.
#pragma once

void terrain_idle_update();
void terrain_finish_update();
