// The per-tick behaviour of a bike that the physics world does not give by
// itself: crash and recovery, low-speed aids, the rider coupling, fork and
// shock forces, steering, the drivetrain call, joint-force correction, dab
// and righting aids and the crashed rider's feet.  The race tick calls
// bike_step for every bike after the world step.
#pragma once
#include <ode/ode.h>

struct Bike;

// simulate 0 (remote and replayed riders) only clears the force accumulators.
void bike_step(Bike* b, int simulate);
void bike_check_crash(Bike* b);
void bike_crash_recover(Bike* b);
// A rope between a point of body a and one of body b (each in its body's frame).
void bike_tether(dBodyID a, const float point_a[3], dBodyID b, const float point_b[3], float length);
// 0 upright, positive leaning to the bike's left; 0 when the forward axis is vertical.
float bike_lean_angle(dBodyID body);
// A horizontal pull of the body toward target velocity, up to strength.
void autopilot_assist_force(dBodyID body, float strength, const float target_velocity[3]);
void bike_feet_update(Bike* b);
void bike_dab_assist(Bike* b);
// A point ahead on the course; depth counts segments ahead.
void bike_course_target(Bike* b, int depth, float out[3]);
void bike_feedback_correction(Bike* b);
