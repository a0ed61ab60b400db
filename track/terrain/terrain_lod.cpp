// Terrain level of detail.  (Not built yet.)
#include "track/terrain/terrain_lod.h"

int terrain_build_errors(Terrain*, int) { return 0; }
void terrain_idle_update() {}
void terrain_finish_update() {}
