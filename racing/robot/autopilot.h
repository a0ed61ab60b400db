// The auto pilot that drives the robot riders along the racing lines.
#pragma once

struct Bike;

// Gives a robot its personality by name (an unknown name takes the first).
void autopilot_set_personality(Bike* b, const char* name);
// Drives a robot for one tick.
void autopilot_update(Bike* b);
// Where the bike is along its path, in path points.
float autopilot_path_position(const Bike* b);
