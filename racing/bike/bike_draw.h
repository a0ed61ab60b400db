// Drawing a bike with its posed, skinned rider, and the rider pose the crash
// code places the feet with.
#pragma once

struct Bike;

// The two feet in world coordinates with their weights (either weight may be null).
void rider_pose_foot(Bike* b, float left[3], float* left_weight, float right[3], float* right_weight);
