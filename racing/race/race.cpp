// Race start and race tick.  (Not built yet.)
#include "racing/race/race.h"

RiderSlot rider_slots[RACE_SLOTS];
RaceRoster race_roster;
RaceState race_state;
dWorldID physics_world = nullptr;
dJointGroupID contact_group = nullptr;

int race_start(RaceRoster*, int, int, int, int, int) { return 0; }
void race_step() { race_state.tick++; }

int race_leader_laps()
{
    if (race_state.order_count == 0) return 0;
    int gates = race_state.order[0].gates;
    // A track without timing gates has no laps to count.
    if (race_state.lap_gates <= 0 || gates < race_state.first_lap_gates) return 0;
    return (gates - race_state.first_lap_gates) / race_state.lap_gates + 1;
}
