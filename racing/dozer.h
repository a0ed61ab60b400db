// The earth-moving vehicle: a chassis on eight driven wheels with a blade
// that digs, pushes, fills and smooths the loaded terrain and repaints the
// ground tiles it works on.  A self-contained component: nothing in the game
// creates or steps it.  Its bodies live in the physics world, its per-step
// contacts go into the contact group, and its ground work changes the
// current terrain.
#pragma once
#include <ode/ode.h>

struct Terrain;

enum { DOZER_WHEELS = 8, DOZER_BODIES = 9, DOZER_CHASSIS = 8 };

// Blade modes.
enum { DOZER_DIG_PUSH = 0, DOZER_DIG = 1, DOZER_FILL = 2, DOZER_SMOOTH = 3 };

struct EarthMover {
    dBodyID bodies[DOZER_BODIES];   // wheels 0..7 (even on the -x side), chassis 8
    dJointID joints[DOZER_WHEELS];  // hinge of wheel i to the chassis
    float steer;                    // speed difference between the two sides
    float blade;                    // blade setting, -1..1
    float blade_target;
    float blade_rate;  // manual rate of change, per second
    int mode;          // DOZER_DIG_PUSH, DOZER_DIG, DOZER_FILL or DOZER_SMOOTH
};

// Built-in dimensions, feet.
extern const float dozer_track_width, dozer_wheelbase, dozer_chassis_height;
extern const float dozer_blade_width, dozer_blade_reach;

// Made in the physics world at its start pose, the controls as dozer_reset
// sets them; null when memory runs out (or there is no world).
EarthMover* dozer_create();
void dozer_destroy(EarthMover* d);
dBodyID dozer_get_chassis(const EarthMover* d);

void dozer_set_steer(EarthMover* d, float steer);
void dozer_set_blade_target(EarthMover* d, float target);
void dozer_set_blade_rate(EarthMover* d, float rate);
void dozer_set_mode(EarthMover* d, int mode);

// Wheel motors: the -x side at speed - steer, the +x side at speed + steer.
void dozer_drive(EarthMover* d, float speed);
// Bodies back at the start pose, at rest; steer 0, blade and target 0.5, rate 0, mode 0.
void dozer_reset(EarthMover* d);
// Shifts all nine bodies.
void dozer_move(EarthMover* d, float dx, float dy, float dz);
// One step of the blade setting toward its target and by the manual rate.
void dozer_blade_update(EarthMover* d);
// One step's wheel contacts and blade work on the current terrain.
void dozer_ground_step(EarthMover* d);

// Puts amount of ground on the terrain from vertex (x, z) on, walking in the
// signs of push's x and z toward the lower next vertex; stops at the edge of
// the field.  A push without direction (zero or not finite) leaves it all on
// the start vertex.  box, when given, is widened (x0, z0, x1, z1) to cover
// the vertices written.
void dozer_deposit(Terrain* t, float amount, int x, int z, const float push[3], int box[4] = nullptr);
// Stores tile in cell (tx, tz) when it holds another and fixes the corners of
// the eight neighbours as the tile painter does.
void dozer_paint_tile(Terrain* t, int tx, int tz, int tile);
// The tile painter's corner fix of the eight neighbours of (tx, tz).
void dozer_fix_corners(Terrain* t, int tx, int tz, int type);
