// The auto pilot that drives the robot riders along the racing lines: their
// personalities, the line picks that build each robot's path one segment
// ahead, the start-gate hold and launch, speed and lean control, avoiding the
// bikes ahead, and the recovery of a stuck robot.
#pragma once

struct Bike;

// A robot personality: how it weighs lines (modes of the line costs), the
// lead in seconds beyond which it takes its leading mode, and its launch
// delay after the gate drops.
struct AutopilotPersonality {
    const char* name;
    int line_mode;
    int leading_line_mode;
    float gap;
    float launch_delay_min, launch_delay_max;
};
enum { AUTOPILOT_PERSONALITIES = 5 };
// Row 0 ("empty") is every bike that is not a robot.
extern const AutopilotPersonality autopilot_personalities[AUTOPILOT_PERSONALITIES];

// Gives a robot its personality by name (an unknown name takes "gorse").
void autopilot_set_personality(Bike* b, const char* name);
// Drives a robot for one tick (nothing for a bike without a personality).
void autopilot_update(Bike* b);
// Normal driving along the path.
void autopilot_drive(Bike* b);
// The start-gate launch t seconds after the launch time; returns the clutch.
float autopilot_launch(Bike* b, float t);
// Throttle, brakes and clutch for speed v toward target vt (feet per second).
void autopilot_speed_control(Bike* b, float v, float vt);
// Where the bike is along its path, in path points.
float autopilot_path_position(const Bike* b);
// Axes, where a function takes them, are three world vectors: axes[0] to the
// right, axes[1] up and axes[2] backward (the heading is -axes[2]).
//
// The signed radius of the arc that leaves the bike along its heading and
// reaches target, seen w feet to the side (w: the radius turned now, positive
// to the right; +-10 for a target not ahead).
float autopilot_turn_radius(const Bike* b, float w, const float target[3], const float axes[3][3]);
// centre + axes[0]*s + axes[2]*t for (s, t) = (a, b), (a, d), (c, d), (c, b).
void autopilot_box_corners(float corners[4][3], const float centre[3], const float axes[3][3], float a, float b,
                           float c, float d);
// A speed limit lowered for the other bike ahead on the own turn of radius r;
// closing in on it clears the noted line ids (the line is not credited).
float autopilot_avoid_speed(Bike* b, float r, const float axes[3][3], float own_speed, float limit,
                            const Bike* other);
