// Bike controls and setup.  (Not built yet.)
#include "racing/bike/bike_controls.h"

void bike_setup_stability(double) {}
dBodyID bike_get_rider_body(Bike*) { return nullptr; }
