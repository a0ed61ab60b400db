// The rider's control inputs of a bike: steering, brakes, throttle, clutch,
// gear shifts, sit/dab, back up and lean.  The front end sets them every tick
// from the held controls; each value is clamped, and while the rider is down
// throttle, sit/dab, back up and lean store 0 and shifts are ignored.
#pragma once

struct Bike;

void bike_set_throttle(Bike* b, double throttle);
void bike_set_clutch(Bike* b, double clutch);
void bike_set_front_brake(Bike* b, double brake);
void bike_set_rear_brake(Bike* b, double brake);
void bike_set_steer(Bike* b, double steer);
void bike_set_sit_dab(Bike* b, double sit_dab);
void bike_set_back_up(Bike* b, double back_up);
void bike_set_lean(Bike* b, double lean);
// shift is -1, 0 or +1; a held shift shifts once.
void bike_shift(Bike* b, int shift);
// The same gear rule without the edge detection.
void bike_set_gear(Bike* b, int gear);
// Clamps a gear to 0..5 and steps down past absent gears (gear 0 is kept).
int bike_gear_clamp(const Bike* b, int gear);
