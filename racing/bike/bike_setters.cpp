// The rider's control inputs of a bike.  (Not built yet.)
#include "racing/bike/bike_setters.h"

void bike_set_steer(Bike*, double) {}
void bike_set_throttle(Bike*, double) {}
void bike_set_front_brake(Bike*, double) {}
void bike_set_rear_brake(Bike*, double) {}
void bike_set_clutch(Bike*, double) {}
void bike_set_sit_dab(Bike*, double) {}
void bike_set_back_up(Bike*, double) {}
void bike_set_lean(Bike*, double) {}
double bike_get_clutch(Bike*) { return 0; }
void bike_shift(Bike*, int) {}
