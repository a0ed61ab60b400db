// Decal grid.  (Not built yet: the decals stay in the list only.)
#include "track/terrain/decals.h"

void decal_grid_add(Terrain*, int) {}
