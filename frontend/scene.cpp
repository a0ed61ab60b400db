// Scene renderer.  (Not built yet.)
#include "frontend/scene.h"

void world_draw() {}
void world_draw_from_body(dBodyID, int) {}
