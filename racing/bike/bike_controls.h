// Bike setup settings: the model lookup, the shop units the setup menu shows,
// the rider-aid, suspension, gearing and option setters and their getters,
// pushing the settings items into a bike, and the one-slider stability presets.
#pragma once
#include <ode/ode.h>

struct Bike;
struct BikeDef;

const BikeDef* bike_def_find(const char* name);
// The full model name of an older short name ("crf250" -> "crf250(2008)"),
// else the name itself.
const char* bike_name_alias(const char* name);

// s in 0..1 of the definition's range, in the menu's units.
float bike_def_fork_spring_rate(const BikeDef* def, float s);  // kgf/mm per fork leg
float bike_def_fork_preload(const BikeDef* def, float s);      // mm
float bike_def_fork_oil_level(const BikeDef* def, float s);    // mm
float bike_def_shock_spring_rate(const BikeDef* def, float s); // kgf/mm
float bike_def_shock_preload(const BikeDef* def, float s);     // mm
float bike_def_countershaft_teeth(const BikeDef* def);
float bike_def_rear_sprocket_teeth(const BikeDef* def);

void bike_set_roll_damping(Bike* b, float v);
void bike_set_leveling(Bike* b, float v);
void bike_set_roll_limit_factor(Bike* b, float v);
void bike_set_roll_limit_angle(Bike* b, float v);
void bike_set_steering_damping(Bike* b, float v);
void bike_set_steering_strength(Bike* b, float v);
void bike_set_max_steering_force(Bike* b, float v);
void bike_set_direct_steering(Bike* b, float v);
void bike_set_slow_damping_speed(Bike* b, float v);
void bike_set_slow_damping_factor(Bike* b, float v);
void bike_set_landing_damping_falloff(Bike* b, float v);
void bike_set_landing_damping_factor(Bike* b, float v);
void bike_set_auto_clutch_rpm(Bike* b, float v);
void bike_set_front_brake_torque(Bike* b, float v);
void bike_set_rear_brake_torque(Bike* b, float v);
void bike_set_max_dab_speed(Bike* b, float v);
void bike_set_sprockets(Bike* b, int countershaft_offset, int rear_offset);
void bike_set_fork(Bike* b, float compression, float rebound, float spring, float preload, float oil);
void bike_set_shock(Bike* b, float compression, float rebound, float spring, float preload);
void bike_set_rider_springs(Bike* b, float vertical, float forward);
void bike_set_rider_damping(Bike* b, float vertical, float forward);
void bike_set_rider_mass_distribution(Bike* b, float x);

void bike_set_free_steering(Bike* b, int v);
void bike_set_stop_wheelies(Bike* b, int v);  // 0 none, 2 front only, 3 both
void bike_set_front_antilock(Bike* b, int v);
void bike_set_rear_antilock(Bike* b, int v);
void bike_set_auto_shift(Bike* b, int v);
void bike_set_dab_when_stopped(Bike* b, int v);
void bike_set_arcade_physics(Bike* b, int v);

float bike_get_throttle(Bike* b);
float bike_get_clutch(Bike* b);
int bike_get_gear(Bike* b);
dBodyID bike_get_frame_body(Bike* b);
dBodyID bike_get_rider_body(Bike* b);
const char* bike_get_number(Bike* b);
const char* bike_get_name(Bike* b);
const char* bike_get_class(Bike* b);
const char* bike_get_graphics_name(Bike* b);
const char* bike_get_body_texture_name(Bike* b);
const char* bike_get_head_texture_name(Bike* b);
const char* bike_get_wheel_texture_name(Bike* b);
int bike_is_down(Bike* b);
int bike_get_free_steering(Bike* b);
int bike_get_stop_wheelies(Bike* b);
int bike_get_front_antilock(Bike* b);
int bike_get_rear_antilock(Bike* b);
int bike_get_auto_shift(Bike* b);
int bike_get_dab_when_stopped(Bike* b);
int bike_get_arcade_physics(Bike* b);
float bike_get_direct_steering(Bike* b);
float bike_get_slow_damping_speed(Bike* b);
float bike_get_slow_damping_factor(Bike* b);
float bike_get_leveling(Bike* b);
float bike_get_max_steering_force(Bike* b);
float bike_get_roll_damping(Bike* b);
float bike_get_roll_limit_angle(Bike* b);
float bike_get_roll_limit_factor(Bike* b);
float bike_get_steering_damping(Bike* b);
float bike_get_steering_strength(Bike* b);
float bike_get_limit_rpm(Bike* b);
float bike_forward_speed_mph(Bike* b);

// Pushes every bike-setup and rider-aid settings item into the bike.
void bike_apply_settings(Bike* b);
// Writes the twelve rider-aid settings items from one stability percentage;
// the preset level 0..4 used as the lower end.
int bike_setup_stability(double percent);
