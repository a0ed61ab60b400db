// Cameras: rider view, chase, orbit and free camera.
#pragma once

extern float chase_center[3];
extern int print_orientation;
// Where the free camera stands (feet).
extern float free_camera_position[3];

void camera_chase_or_orbit(int slot);
void camera_free();
// Orbit and free cameras take the controls of a tick.
void camera_take_controls(int mode);
