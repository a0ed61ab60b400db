// The bike object.  (Not built yet.)
#include "racing/bike/bike.h"

void bike_destroy(Bike*) {}
void bike_translate(Bike*, double, double, double) {}
