// The auto pilot.  (Not built yet: a robot has its personality but does not
// drive, and sits on the grid.)
#include "racing/robot/autopilot.h"

#include "racing/bike/bike.h"

void autopilot_set_personality(Bike* b, const char*) { b->personality = 1; }
void autopilot_update(Bike*) {}
float autopilot_path_position(const Bike* b) { return (float)b->autopilot_path_index; }
