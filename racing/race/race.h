// The race: 40 rider slots, the roster that starts a race, and the race tick.
#pragma once
#include <ode/ode.h>

struct Bike;

enum { RACE_SLOTS = 40 };
enum { SLOT_LOCAL = 0, SLOT_REMOTE = 1, SLOT_ROBOT = 2 };

struct RiderSlot {
    Bike* bike;
    int kind;
};
extern RiderSlot rider_slots[RACE_SLOTS];

struct RaceRoster {
    int code[RACE_SLOTS];
};
extern RaceRoster race_roster;

struct RaceOrderEntry {
    int slot;
    int gates;
    int time;
};

struct RaceState {
    int tick;
    int gate_drop_tick;
    int time_limit;
    int laps;
    int first_lap_gates;  // gates of the first lap
    int lap_gates;        // gates of each later lap
    int finished;
    int time_trial;  // 1 when the race was started without a roster
    int order_count;
    RaceOrderEntry order[RACE_SLOTS];
};
extern RaceState race_state;

// The physics world and its one contact group (made at start-up).
extern dWorldID physics_world;
extern dJointGroupID contact_group;

int race_start(RaceRoster* roster, int play_demo, int record_demo, int time_limit, int laps, int skill);
void race_step();
// Puts the time-trial rider back before the start/finish line for a flying lap.
void race_time_trial_restart();
