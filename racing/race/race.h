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

// The track folder a race runs on, into out: a demo's track (demo_track, when
// a demo opened) or the server's (net_track, for a network race) is taken only
// when it is exactly a folder of the track list, since either names folders
// that are read and later written; otherwise the Track setting's.  A demo
// naming another track counts as one that did not open (*demo_ok becomes 0);
// a network race on one returns 0 and does not start.
int race_choose_track(int* demo_ok, const char* demo_track, const char* net_track, char* out, int size);

// A slot's spot on the starting grid: x, z and heading.
void race_grid_spot(int slot, float* x, float* z, float* heading);
// Settles a bike on a spot: reset, turned to heading about y and lifted in
// quarter-foot steps from the ground vertex height until nothing touches.
void race_settle_bike(Bike* b, float x, float z, float heading);
// heap_sort order of Bike pointers: fastest frame body first.
int race_speed_cmp(const void* a, const void* b);

int race_start(RaceRoster* roster, int play_demo, int record_demo, int time_limit, int laps, int skill);
void race_step();
// The race tick's collisions offline: the terrain and statue pass of every
// simulated bike, then every pair, fastest bikes first.
void race_collide();
// Puts the time-trial rider back before the start/finish line for a flying lap.
void race_time_trial_restart();
