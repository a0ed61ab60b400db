// Contact joints.  (Not built yet.)
#include "racing/collide/collide.h"

int collide_bike_terrain(Bike*) { return 0; }
