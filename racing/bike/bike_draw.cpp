// Bike drawing and rider pose.  (Not built yet: the feet are put at the hips.)
#include "racing/bike/bike_draw.h"

#include "racing/bike/bike.h"

void rider_pose_foot(Bike* b, float left[3], float* left_weight, float right[3], float* right_weight)
{
    dBodyID rider = b->bodies[BODY_RIDER];
    dVector3 p;
    dBodyGetRelPointPos(rider, b->def.hip_left[0], b->def.hip_left[1], b->def.hip_left[2], p);
    for (int i = 0; i < 3; i++) left[i] = (float)p[i];
    dBodyGetRelPointPos(rider, b->def.hip_right[0], b->def.hip_right[1], b->def.hip_right[2], p);
    for (int i = 0; i < 3; i++) right[i] = (float)p[i];
    if (left_weight) *left_weight = 0;
    if (right_weight) *right_weight = 0;
}
