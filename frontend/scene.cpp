// Scene renderer.  (Not built yet.)
#include "frontend/scene.h"

float rider_alpha = 1.0f;

void world_draw() {}
void world_draw_from_body(dBodyID, int) {}
