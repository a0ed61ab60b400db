// Cameras: the rider view from inside the viewed rider, the chase camera
// behind the own rider, the orbit camera around another rider and the
// free-flying camera.  The frame loop places one each frame and the orbit and
// free cameras take the controls of each tick while the viewed rider is not
// the own one.
#pragma once
#include <ode/ode.h>

struct Bike;
struct RiderControls;

// A camera frame: where the eye is and its axes, columns right, up, back
// (stored column by column: axes[0..2] right, [3..5] up, [6..8] back); the
// view looks along -back.
struct CameraFrame {
    float position[3];
    float axes[9];
};

// The point the chase and orbit cameras look at, in the frame body's
// coordinates (default 0, 2.52, 0.52; "--chase-center").
extern float chase_center[3];
// "--print-orientation": the rider view writes its eye and axes each frame.
extern int print_orientation;

struct OrbitCamera {
    float yaw;       // radians, -pi..pi
    float distance;  // feet, at least 0.25
    float height;    // feet over the looked-at point
};
extern OrbitCamera orbit_camera;

struct FreeCamera {
    float position[3];
    float yaw, pitch;            // radians
    float yaw_rate, pitch_rate;  // radians per second
    float speed;                 // feet per second
};
extern FreeCamera free_camera;

// Feet per second, for the Doppler shift of the engine sounds.
extern float listener_velocity[3];

// How far the non-rigid chase camera has turned from the bike's axis toward
// its horizontal velocity at this speed: 0 below 10 ft/s, 1 from 30 ft/s.
float camera_chase_blend(float speed);

// Placement, without drawing.  The rider view: the eye in the body at
// '1st Person Height', the axes pitched down by '1st Person Angle'; with
// print_orientation set it writes its line.  The chase and orbit frames look
// at chase_center on the bike's frame body.  Each also sets listener_velocity.
void camera_rider_frame(dBodyID body, CameraFrame* out);
void camera_chase_frame(Bike* bike, CameraFrame* out);
void camera_orbit_frame(Bike* bike, CameraFrame* out);
void camera_free_frame(CameraFrame* out);

// One tick of steering from the controls (no menu open).  The free camera
// tracks the viewed bike while sit/dab is held; paused stops its lead.
void orbit_camera_steer(const RiderControls* c);
void free_camera_steer(const RiderControls* c, Bike* viewed, int paused);

// The frame loop's calls: place the camera and draw the world from it.
// The rider view from an ODE body (the viewed rider's rider body) for slot.
void world_draw_from_body(dBodyID body, int slot);
// The chase camera when slot holds the own rider, else the orbit camera.
void camera_chase_or_orbit(int slot);
void camera_free();
// The controls of this tick to the orbit (mode 3) or free (mode 4) camera.
void camera_take_controls(int mode);
