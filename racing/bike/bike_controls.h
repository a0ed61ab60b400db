// Bike controls and setup settings.
#pragma once
#include <ode/ode.h>

struct Bike;

// Rewrites the rider-aid settings from the stability value.
void bike_setup_stability(double stability);
dBodyID bike_get_rider_body(Bike* b);
