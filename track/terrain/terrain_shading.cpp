// Terrain shading.  (Not built yet: no low-detail textures are made.)
#include "track/terrain/terrain_shading.h"

void terrain_create_lowdetail_textures(Terrain*) {}
