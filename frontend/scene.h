// The 3D scene renderer.
#pragma once
#include <ode/ode.h>

void world_draw();
void world_draw_from_body(dBodyID body, int slot);
