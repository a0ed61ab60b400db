// Cameras.  (Not built yet.)
#include "frontend/camera.h"

float chase_center[3] = {0, 0, 0};
float free_camera_position[3] = {0, 0, 0};
int print_orientation = 0;

void camera_chase_or_orbit(int) {}
void camera_free() {}
void camera_take_controls(int) {}
