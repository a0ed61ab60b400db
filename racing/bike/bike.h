// One bike with its rider: rigid bodies and joints in the physics world.
#pragma once
#include <ode/ode.h>

struct Bike;

void bike_destroy(Bike* b);
void bike_translate(Bike* b, double dx, double dy, double dz);
