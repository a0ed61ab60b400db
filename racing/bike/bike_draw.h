// Drawing a bike with its posed, skinned rider: the part models on their
// bodies, arms and legs placed by two-bone inverse kinematics between the
// rider body and the grips and pegs (or the ground when dabbing, or where the
// feet lie after a crash), a head that looks where the bike goes, and the
// additive shiny pass.  The crash code places the feet with rider_pose_foot.
#pragma once
#include <ode/ode.h>

struct Bike;

enum { RIDER_BONES = 9 };
// The view kinds of bike_draw: everything, no rider, the first-person rider.
enum { BIKE_DRAW_ALL = 0, BIKE_DRAW_NO_RIDER = 1, BIKE_DRAW_FIRST_PERSON = 2 };

// The rider skeleton of a frame: a joint point per bone and the bone's frame
// as three unit row vectors r0, r1, r2 (9 floats, which the skinning reads
// as the columns of the bone's matrix), in world coordinates.  Bones: 0 left
// forearm, 1 right forearm, 2 left upper arm, 3 right upper arm, 4 left
// shin, 5 right shin, 6 left thigh, 7 right thigh, 8 torso.
struct RiderSkeleton {
    float points[RIDER_BONES][3];
    float frames[RIDER_BONES][9];
};

// Draws the bike with the modelview at the camera; camera is the camera
// position (for the models' level of detail).  Reads rider_alpha.
void bike_draw(Bike* b, int view_kind, const float camera[3]);

// Pushes the modelview and multiplies in the body's pose; position and
// rotation (3x3, row by row) come back as floats for the model draw.
void body_push_transform(dBodyID body, float position[3], float rotation[9]);

// The joint of a two-bone limb from root to target with bone lengths l1 and
// l2, bent toward the pole point.  The limb never straightens past 0.95 of
// its reach.
void two_bone_ik(float joint[3], const float root[3], float l1, const float target[3], float l2,
                 const float pole[3]);

// Where the head is and its rotation (3x3, columns x, y, z; z the look
// direction), row by row.
void rider_pose_head(Bike* b, float position[3], float rotation[9]);
// Bones and joint points 0..3 of skeleton.
void rider_pose_arms(Bike* b, RiderSkeleton* skeleton);
// The two feet in world coordinates with their weights (either weight may be null).
void rider_pose_foot(Bike* b, float left[3], float* left_weight, float right[3], float* right_weight);
// Bones and joint points 4..7 of skeleton.
void rider_pose_legs(Bike* b, RiderSkeleton* skeleton);
// Bone and joint point 8, the torso.
void rider_pose_torso(Bike* b, RiderSkeleton* skeleton);

// Binds a material: the texture on unit 0 and, with the shader programs in
// use, the normal and specular maps (0 = none) and the program for them.
void material_bind(unsigned texture, unsigned normal_map, unsigned specular_map);
// The environment-mapped program for the shiny pass, with a normal map or none.
void material_bind_env(unsigned normal_map);

// The debug marker of one robot path sample.
void path_marker_draw(const float point[3], const float color[3], float half_height);
