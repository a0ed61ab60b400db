// The rider's control inputs of a bike: steering, brakes, throttle, clutch,
// gear shifts, sit/dab, back up and lean.  The front end sets them every tick
// from the rider controls.
#pragma once

struct Bike;

void bike_set_steer(Bike* b, double steer);
void bike_set_throttle(Bike* b, double throttle);
void bike_set_front_brake(Bike* b, double brake);
void bike_set_rear_brake(Bike* b, double brake);
void bike_set_clutch(Bike* b, double clutch);
void bike_set_sit_dab(Bike* b, double sit_dab);
void bike_set_back_up(Bike* b, double back_up);
void bike_set_lean(Bike* b, double lean);
double bike_get_clutch(Bike* b);
// shift is -1, 0 or +1; the bike acts on changes.
void bike_shift(Bike* b, int shift);
