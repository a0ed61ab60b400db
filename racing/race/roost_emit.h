// Wheel roost: the dirt or water a wheel throws from the ground tile under
// its contact, once per race tick between the collisions and the world step.
#pragma once

struct Bike;
struct WheelContact;

// Throws both wheels' roost for this tick.  use_stored: the wheels' contacts
// of this tick are already in their WheelContact (simulated bikes); else the
// contact is found here (remote and replayed riders).
void roost_emit_bike(Bike* b, int use_stored);
// Throws one wheel's roost within budget particles per roost type; the dirt's
// spread angle is capped at angle_limit.
void roost_emit_wheel(WheelContact* w, int use_stored, int budget, float angle_limit);
