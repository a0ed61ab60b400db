// The terrain tools that work while a stroke is held on the map.  (Not built
// yet: a held stroke changes nothing.)
#include "editor/editor.h"

void editor_brush_step() { editor.steps_since_press++; }
void editor_snap_step() { editor.steps_since_press++; }
void editor_tilemap_step() { editor.steps_since_press++; }
