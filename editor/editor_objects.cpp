// The object tools: timing gates, billboards, statues and decals on the map.
// (Not built yet: presses, holds and the object keys change nothing.)
#include "editor/editor.h"

void editor_gate_press() {}
void editor_gate_hold() {}
void editor_billboard_press() {}
void editor_billboard_hold() {}
void editor_billboard_delete() {}
void editor_billboard_height_changed() {}
void editor_statue_press() {}
void editor_statue_hold() {}
void editor_statue_delete() {}
void editor_statue_duplicate() {}
void editor_decal_press() {}
void editor_decal_hold() {}
void editor_decal_delete(float) {}
void editor_decal_add(int) {}
