// The rider's control inputs.  Each value is clamped to its range (a NaN
// counts as the low end); while the rider is down the throttle, sit/dab,
// back-up and lean inputs store 0 and gear shifts are ignored.
#include "racing/bike/bike_setters.h"

#include "racing/bike/bike.h"

static float clamped(double v, double lo, double hi)
{
    if (!(v >= lo)) return (float)lo;
    if (v > hi) return (float)hi;
    return (float)v;
}

static bool crashed(const Bike* b) { return b->crash_timer > 0; }

void bike_set_throttle(Bike* b, double throttle) { b->throttle = crashed(b) ? 0.0f : clamped(throttle, 0, 1); }
void bike_set_clutch(Bike* b, double clutch) { b->clutch = clamped(clutch, 0, 1); }
void bike_set_front_brake(Bike* b, double brake) { b->front_brake = clamped(brake, 0, 1); }
void bike_set_rear_brake(Bike* b, double brake) { b->rear_brake = clamped(brake, 0, 1); }
void bike_set_steer(Bike* b, double steer) { b->steer = clamped(steer, -1, 1); }
void bike_set_sit_dab(Bike* b, double sit_dab) { b->sit_dab = crashed(b) ? 0.0f : clamped(sit_dab, 0, 1); }
void bike_set_back_up(Bike* b, double back_up) { b->back_up = crashed(b) ? 0.0f : clamped(back_up, 0, 1); }
void bike_set_lean(Bike* b, double lean) { b->lean = crashed(b) ? 0.0f : clamped(lean, -1, 1); }

int bike_gear_clamp(const Bike* b, int gear)
{
    int g = gear < 0 ? 0 : gear > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : gear;
    while (g > 0 && b->def.gear_ratios[g] <= 0) g--;
    return g;
}

void bike_shift(Bike* b, int shift)
{
    if (crashed(b) || shift == b->last_shift || shift < -1 || shift > 1) return;
    b->last_shift = shift;
    // The current gear is within 0..5, but keep the sum from overflowing anyway.
    int g = b->gear < 0 ? 0 : b->gear > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : b->gear;
    b->gear = bike_gear_clamp(b, g + shift);
}

void bike_set_gear(Bike* b, int gear) { b->gear = bike_gear_clamp(b, gear); }
