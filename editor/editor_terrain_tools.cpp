// The terrain tools that work while a stroke is held on the map.  (Not built
// yet: a held stroke changes nothing.)
#include "editor/editor.h"

void editor_brush_step() { editor.steps_since_press++; }
void editor_snap_step() { editor.steps_since_press++; }
void editor_tilemap_step() { editor.steps_since_press++; }
float editor_coarse_height(const Terrain*, int, int, int) { return 0; }
float editor_base_height_at(const Terrain*, int, float, float) { return 0; }
void editor_tilemap_fix_corners(Terrain*, int, int, int, int) {}
void editor_tilemap_fix_neighbours(Terrain*, int, int, int) {}
