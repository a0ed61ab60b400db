// Terrain level of detail.  (Not built yet.)
#include "track/terrain/terrain_lod.h"

void terrain_idle_update() {}
void terrain_finish_update() {}
