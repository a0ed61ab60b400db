// Race start and race tick.  (Not built yet.)
#include "racing/race/race.h"

RiderSlot rider_slots[RACE_SLOTS];
RaceRoster race_roster;
RaceState race_state;
dWorldID physics_world = nullptr;
dJointGroupID contact_group = nullptr;

int race_start(RaceRoster*, int, int, int, int, int) { return 0; }
void race_step() {}
void race_time_trial_restart() {}
