// The 3D scene renderer.
#pragma once
#include <ode/ode.h>

// How opaque the riders being drawn are: 1, lowered while a ghost is drawn.
extern float rider_alpha;

void world_draw();
void world_draw_from_body(dBodyID body, int slot);
