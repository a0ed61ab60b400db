// Contacts between bikes and the ground, the statues and each other: the
// wheel's ground contact with its tile friction and rolling resistance, the
// sphere-set shape passes, the bike passes with the ramming blame, the crash
// triggers and the statue pass.  The race tick calls these every tick; every
// joint made here goes into the world's contact group.
#pragma once
#include <ode/ode.h>

struct Bike;
struct CollisionShape;
struct ShapeSphere;
struct Terrain;

// One wheel's contact state.  body to tube_radius are fixed at bike creation;
// point to feedback are the contact report, current while depth > 0.
struct WheelContact {
    dBodyID body;
    float axle[3];  // in the wheel body's own axes, unit length
    float ring_radius, tube_radius;
    float point[3];
    float point_velocity[3];  // the wheel body's velocity at point
    float normal[3];
    float depth;  // > 0 while touching, 0 when not
    dJointFeedback feedback;
};

// Bike part bits in the results of the bike passes.
enum {
    PART_FRAME = 1,
    PART_FRONT_WHEEL = 2,
    PART_REAR_WHEEL = 4,
    PART_FORK_UPPER = 8,
    PART_FORK_LOWER = 16,
    PART_SWINGARM = 32,
    PART_RIDER = 64,
    PART_FRONT_END = PART_FRONT_WHEEL | PART_FORK_LOWER
};

// The contact step the spring and damping constants are turned into ERP and CFM with.
extern const double contact_step;

// Makes one soft contact joint in the contact group from a spring kp and a
// damping kd (no joint when contact_step*kp + kd <= 0), attached to (b1, b2);
// mode carries the extra surface bits (friction direction, mu2), fdir the
// first friction direction when that bit is set.  The joint, or null.
dJointID contact_joint_make(dBodyID b1, dBodyID b2, const float pos[3], const float normal[3], float depth, float mu,
                            float mu2, float kp, float kd, int mode, const float* fdir);

// A body's pose as floats: its position and its rotation row by row without
// the fourth column.
void body_pose(dBodyID body, float pos[3], float rot[9]);

int collide_wheel_ground(const Terrain* terrain, WheelContact* wheel, float friction_factor);
// report: optional; filled from point to depth, feedback cleared.
int collide_sphere_sphere(const ShapeSphere* a, dBodyID body_a, const ShapeSphere* b, dBodyID body_b, int force_mode,
                          WheelContact* report);
int collide_shape_shape(CollisionShape* a, dBodyID body_a, const float pos_a[3], const float rot_a[9],
                        CollisionShape* b, dBodyID body_b, const float pos_b[3], const float rot_b[9], int force_mode);
int collide_shape_wheel(CollisionShape* shape, dBodyID body, const float pos[3], const float rot[9],
                        WheelContact* wheel, int force_mode);
int collide_shape_terrain(CollisionShape* shape, dBodyID body, const float pos[3], const float rot[9],
                          const Terrain* terrain);
// The earth-moving vehicle's wheels: a sphere contact with friction mu along
// direction and mu2 across it.
int collide_sphere_ground_dir(const Terrain* terrain, const float center[3], float radius, float mu, float mu2,
                              const float direction[3], dBodyID body);

// The bike's wheels and shapes against the current terrain; non-zero when
// anything touched.  May crash the rider (upside down).
int collide_bike_terrain(Bike* b);
// Part bits of the bike that the shape touched.
int collide_bike_shape(Bike* b, CollisionShape* shape, dBodyID body, const float pos[3], const float rot[9],
                       int force_mode, int skip_front);
// As collide_bike_shape in joint mode; a rider hitting the object fast crashes.
int collide_bike_object(Bike* b, CollisionShape* shape, dBodyID body, const float pos[3], const float rot[9]);
// Part bits of bike b that bike a touched; sets the blame of a ram.
int collide_bike_pair(Bike* a, Bike* b, int online);
// The terrain pass and the statue pass of one bike.
void statue_collide_bike(Bike* b);
int collide_bike_hook(Bike* b);

// Starts a crash: the rider joint detached, the feet placed and given the
// rider body's velocity, the crash timer at 512.
void bike_crash(Bike* b);
